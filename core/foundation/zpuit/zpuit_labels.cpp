// The built-in English edition of the label resource. Label numbers are
// grouped by hundreds, one group per area of the interface or family of
// messages; "&brk;" is the resource's own entity for a line feed.
#include "zpuit/zpuit.h"

namespace {

// Holds the whole label table as one XML text in constant storage and hands it out by pointer and
// byte count. The raw string keeps quotes and line breaks as they are, and the XML declaration
// begins at its very first byte because an XML parser accepts nothing before it. Inside a label a
// literal '<' is written "&lt;", or it would open a tag. Placeholder names must match those the
// builders in zpuit.h fill, since an unknown one stays in the message. That header's count, 383,
// equals the label elements here, so adding or removing a label changes both.
constexpr char internal_zpuit_builtin_labels[] = R"zpuit(<?xml version='1.0' encoding='UTF-8'?>
<zpuit language='en'>
  <label ref='100'>OK</label>
  <label ref='101'>Cancel</label>
  <label ref='102'>Close</label>
  <label ref='103'>Error: Too many Zivaron sites are open.</label>

  <label ref='200'>About Zivaron Player for Developers</label>
  <label ref='201'>Zivaron Player (Alpha)&brk;Version: {%VERSION%}&brk;&brk;Copyright the Zivaron Player developers.&brk;Distributed under the terms supplied with this program.</label>

  <label ref='300'>Open a Zivaron site</label>
  <label ref='301'>Enter a Zivaron address:</label>
  <label ref='302'>Network-Name*Site-Name</label>
  <label ref='303'>Error: An unexpected error occurred.</label>
  <label ref='304'>Error: The Zivaron Address is invalid.</label>
  <label ref='305'>Error: The Zivaron Address is empty.</label>
  <label ref='306'>Error: The Zivaron Address is too long.</label>
  <label ref='307'>Error: A character does not belong to the string character set.</label>
  <label ref='308'>Error: The candidate string is not in NFKC form.</label>
  <label ref='319'>Error: Too many successive combining characters found.</label>
  <label ref='310'>Error: The U+200C ZERO WIDTH NON JOINER character is not authorized here.</label>
  <label ref='311'>Error: The U+200D ZERO WIDTH JOINER character is not authorized here.</label>
  <label ref='312'>Error: A character is not eligible.</label>
  <label ref='313'>Error: The first character must have a strong directionality.</label>
  <label ref='314'>Error: Right-to-left character found in a left-to-right candidate string.</label>
  <label ref='315'>Error: The ending character is not compatible with a left-to-right candidate string.</label>
  <label ref='316'>Error: Left-to-right character found in a right-to-left candidate string.</label>
  <label ref='317'>Error: The ending character is not compatible with a right-to-left candidate string.</label>
  <label ref='318'>Error: The Zivaron address does not contain an asterisk character.</label>
  <label ref='329'>Error: More than one asterisk character found.</label>
  <label ref='320'>Error: Asterisk character found at the beginning of the candidate string.</label>
  <label ref='321'>Error: Asterisk character found at the end of the candidate string.</label>
  <label ref='322'>Error: Combining character found at the beginning of the network name part.</label>
  <label ref='323'>Error: Decimal number found at the beginning of the network name part.</label>
  <label ref='324'>Error: Unauthorized character found at the beginning of the network name part.</label>
  <label ref='325'>Error: Combining character found at the beginning of the site name part.</label>
  <label ref='326'>Error: Connector character found at the beginning of the network name part.</label>
  <label ref='327'>Error: Connector character found at the end of the network name part.</label>
  <label ref='328'>Error: Two successive connector characters found in the network name part.</label>
  <label ref='339'>Error: Combining character found after a connector character in the network name part.</label>
  <label ref='330'>Error: Connector character found at the beginning of the site name part.</label>
  <label ref='331'>Error: Connector character found at the end of the site name part.</label>
  <label ref='332'>Error: Two successive connector characters found in the site name part.</label>
  <label ref='333'>Error: Combining character found after a connector character in the site name part.</label>
  <label ref='334'>Error: The length of the network name part is not valid.</label>
  <label ref='335'>Error: The length of the site name part is not valid.</label>

  <label ref='400'>Small size</label>
  <label ref='401'>Medium size</label>
  <label ref='402'>Large size</label>
  <label ref='403'>Reload</label>
  <label ref='404'>Add to Favorites...</label>
  <label ref='405'>Remove from Favorites</label>
  <label ref='406'>Create shortcut</label>
  <label ref='407'>Copy Zivaron address</label>
  <label ref='408'>Copy Zivaron slide</label>
  <label ref='409'>View source</label>
  <label ref='410'>Disable scaling factor</label>
  <label ref='411'>Enable scaling factor</label>
  <label ref='412'>Show interactive mask</label>
  <label ref='413'>Hide interactive mask</label>
  <label ref='414'>Information</label>

  <label ref='500'>ERROR</label>
  <label ref='501'>https://forum.zivaron.example/</label>
  <label ref='502'>Unexpected error occurred</label>
  <label ref='503'>Error: A Zivaron Player internal error occurred. location:GenZNSL</label>
  <label ref='504'>Error: A Zivaron Player internal error occurred. location:GenZSDL</label>
  <label ref='505'>This functionality has not been implemented yet.</label>
  <label ref='506'>You just clicked on a button in order to enter information. But you cannot enter information here until you finish entering information elsewhere.</label>
  <label ref='507'>File containing fonts not found.</label>
  <label ref='508'>File containing fonts is corrupt.</label>
  <label ref='509'>Error: A technical error occurred. Please report the following error code to support@zivaron.example: 'PACKFILE-{%code%}'</label>

  <label ref='600'>Open a Zivaron site...</label>
  <label ref='601'>Recently visited...</label>
  <label ref='602'>Favorites...</label>
  <label ref='603'>Show all</label>
  <label ref='604'>Hide all</label>
  <label ref='605'>Close all</label>
  <label ref='606'>Settings...</label>
  <label ref='607'>About Zivaron Player...</label>
  <label ref='608'>Exit</label>

  <label ref='700'>Prev</label>
  <label ref='701'>Next</label>
  <label ref='702'>Reset</label>
  <label ref='703'>Continue</label>
  <label ref='704'>Submit</label>
  <label ref='705'>Mandatory</label>
  <label ref='706'>Optional</label>
  <label ref='707'>None</label>

  <label ref='800'>View source</label>
  <label ref='801'>Zivaron address</label>
  <label ref='802'>Source ZSDL document</label>
  <label ref='803'>Line</label>
  <label ref='804'>Character</label>

  <label ref='900'>Error: A technical error occurred. Please report the following error code to support@zivaron.example: 'GENZSDL-{%code%}'</label>
  <label ref='901'>Error: A technical error occurred when rendering an error slide. Please report this error to support@zivaron.example. The original error message is:'</label>
  <label ref='902'>The ZSDL document was not found in the Zivaron site root directory or one of its subdirectories.</label>
  <label ref='903'>Error fetching ZSDL document: the UCSR network "FS" does not support sending ZSDL-Request documents to the server.</label>
  <label ref='904'>The ZSDL document is empty.</label>
  <label ref='905'>The size of the ZSDL document, in bytes, exceeds the limit.</label>
  <label ref='906'>The ZSDL document corresponds to a Zivaron redirection slide which directly follows another Zivaron redirection slide (redirect loop).</label>
  <label ref='907'>The encoding of the ZSDL document does not match the encoding defined in the Zivaron site address settings for this Zivaron site (UTF-8).</label>
  <label ref='908'>The encoding of the ZSDL document does not match the encoding defined in the Zivaron site address settings for this Zivaron site (UTF-16).</label>
  <label ref='909'>None of the UCSR paths set for this Zivaron site via the Zivaron address could be used successfully.</label>
  <label ref='910'>The time taken while attempting to load the Zivaron slide exceeds the limit.</label>
  <label ref='911'>The auxiliary file was not found in the Zivaron site root directory or one of its subdirectories: '{%auxiliary_file%}'</label>
  <label ref='912'>Error fetching auxiliary file '{%auxiliary_file%}': the UCSR network "FS" does not support sending ZSDL-Request documents to the server.</label>
  <label ref='913'>The following auxiliary file is empty: '{%auxiliary_file%}'</label>
  <label ref='914'>The total number of bytes in the ZSDL document and all its auxiliary files exceeds the limit.</label>

  <label ref='950'>Error: A technical error occurred. Please report the following error code to support@zivaron.example: 'GENZNSL-{%code%}'</label>
  <label ref='951'>//ZPUIT_LABEL_REF_GENZNSL_ERROR_FORBIDDEN_PZNZA_LINK_TO_TEST</label>
  <label ref='952'>Error: Configuration file not found.</label>
  <label ref='953'>Error: Configuration file is empty.</label>
  <label ref='954'>Error: Configuration file is too large (> 64 KB).</label>
  <label ref='955'>Error: Configuration file is not encoded in UTF-8.</label>
  <label ref='956'>Error: The site name of the Zivaron address entered {%zivaron_address%} was not found in configuration-for-testing.xml.</label>
  <label ref='957'>Cannot connect to an ZNS server. Only direct connections to the Internet are currently supported (no proxies).</label>
  <label ref='958'>The requested Zivaron address "{%zivaron_address%}" is not registered or is not live in the Zivaron Core Registry (ZCR).</label>
  <label ref='959'>The ZNSL document is empty.</label>
  <label ref='960'>The size of the ZNSL document, in bytes, is greater than the maximum size allowed.</label>
  <label ref='961'>The ZNSL document encoding is invalid.</label>
  <label ref='962'>An XML parsing error occurred with the ZNSL document.</label>
  <label ref='963'>The signature of the ZNSL document is invalid.</label>
  <label ref='964'>An ZNSL validation error occurred with the ZNSL document.</label>
  <label ref='965'>You are using a version of Zivaron Player that is no longer able to resolve Zivaron addresses on the Internet. Please upgrade to the latest version (https://download.zivaron.example/)</label>
  <label ref='966'>The Zivaron address in the ZNSL document does not match the requested Zivaron address.</label>
  <label ref='967'>The Zivaron address is registered in the Zivaron Core Registry (ZCR) but the Zivaron site is not online.</label>
  <label ref='968'>The ZNS servers timeout.</label>

  <label ref='1000'>An unexpected error occurred</label>

  <label ref='1100'>An unexpected XML-parsing error has occurred (code {%code%}).</label>
  <label ref='1101'>A parameter is not recognized.</label>
  <label ref='1102'>The ZSDL document has not been parsed.</label>
  <label ref='1103'>Parsing succeeded: no error available.</label>
  <label ref='1104'>The XML declaration was not found.</label>
  <label ref='1105'>Line {%line%}, character {%col%}: The document contains more than one XML declaration.</label>
  <label ref='1106'>Line {%line%}, character {%col%}: The document type declaration is not defined before the root element.</label>
  <label ref='1107'>Line {%line%}, character {%col%}: The document contains more than one document type declaration.</label>
  <label ref='1108'>Line {%line%}, character {%col%}: The element cannot be defined before the root element.</label>
  <label ref='1109'>Line {%line%}, character {%col%}: The document does not contain a root element.</label>
  <label ref='1110'>Line {%line%}, character {%col%}: The end tag does not match the current start tag.</label>
  <label ref='1111'>Line {%line%}, character {%col%}: The name of the root element is not &lt;zivaron-zsdl>.</label>
  <label ref='1112'>Line {%line%}, character {%col%}: An end tag is missing in the document.</label>
  <label ref='1113'>Line {%line%}, character {%col%}: The maximum depth of XML nodes in the document has been reached.</label>
  <label ref='1114'>Line {%line%}, character {%col%}: The maximum number of XML nodes in the document has been reached.</label>
  <label ref='1115'>Line {%line%}, character {%col%}: The element is not allowed after the root element.</label>
  <label ref='1116'>Line {%line%}, character {%col%}: Space character is not allowed following a '?' character.</label>
  <label ref='1117'>Line {%line%}, character {%col%}: Space character is required following '?xml' string.</label>
  <label ref='1118'>Line {%line%}, character {%col%}: The XML declaration must contain between 1 and 3 attributes.</label>
  <label ref='1119'>Line {%line%}, character {%col%}: The "version" attribute must be the first attribute of the XML declaration.</label>
  <label ref='1120'>Line {%line%}, character {%col%}: The value of the "version" attribute must be '1.0'.</label>
  <label ref='1121'>Line {%line%}, character {%col%}: The attribute is not authorized or is not in the correct position in the XML declaration.</label>
  <label ref='1122'>Line {%line%}, character {%col%}: The "encoding" attribute is empty.</label>
  <label ref='1123'>Line {%line%}, character {%col%}: The value of the "encoding" attribute must start with a letter [a-z A-Z].</label>
  <label ref='1124'>Line {%line%}, character {%col%}: The value of the "encoding" attribute must contain letters [a-z A-Z], digits, hyphens, or underline characters only.</label>
  <label ref='1125'>Line {%line%}, character {%col%}: The document encoding does not match the defined encoding method.</label>
  <label ref='1126'>Line {%line%}, character {%col%}: The value of the "standalone" attribute must equal either 'yes' or 'no'.</label>
  <label ref='1127'>Line {%line%}, character {%col%}: At the end of the XML declaration, the '?' character must be followed immediately by the '>' character.</label>
  <label ref='1128'>Line {%line%}, character {%col%}: At the end of the XML declaration, the '?' character must immediately precede the '>' character.</label>
  <label ref='1129'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the XML declaration.</label>
  <label ref='1130'>Line {%line%}, character {%col%}: Invalid characters are following the '!' character. Authorized strings are '--', 'DOCTYPE', and '[CDATA['.</label>
  <label ref='1131'>Line {%line%}, character {%col%}: Space characters are not allowed following the '!' character.</label>
  <label ref='1132'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the XML comment.</label>
  <label ref='1133'>Line {%line%}, character {%col%}: An XML comment must start with '&lt;!--' string.</label>
  <label ref='1134'>Line {%line%}, character {%col%}: The '--' string is not allowed in an XML comment.</label>
  <label ref='1135'>Line {%line%}, character {%col%}: Empty XML comments are not allowed.</label>
  <label ref='1136'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the CDATA section.</label>
  <label ref='1137'>Line {%line%}, character {%col%}: Space characters are not allowed following the '&lt;' character.</label>
  <label ref='1138'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the tag.</label>
  <label ref='1139'>Line {%line%}, character {%col%}: Unauthorized character in the tag name.</label>
  <label ref='1140'>Line {%line%}, character {%col%}: Incorrect end tag name.</label>
  <label ref='1141'>Line {%line%}, character {%col%}: Unauthorized character at the start of the tag name.</label>
  <label ref='1142'>Line {%line%}, character {%col%}: A tag name cannot start with the 'xml' string.</label>
  <label ref='1143'>Line {%line%}, character {%col%}: Unauthorized character at the start of the entity reference name.</label>
  <label ref='1144'>Line {%line%}, character {%col%}: The entity reference name is not recognized.</label>
  <label ref='1145'>Line {%line%}, character {%col%}: Unauthorized character in the entity reference name.</label>
  <label ref='1146'>Line {%line%}, character {%col%}: The character reference must contain digits representing a number greater than 0.</label>
  <label ref='1147'>Line {%line%}, character {%col%}: The character reference must contain decimal digits only.</label>
  <label ref='1148'>Line {%line%}, character {%col%}: The character reference must contain hexadecimal digits only.</label>
  <label ref='1149'>Line {%line%}, character {%col%}: The numerical value in the character reference is too large.</label>
  <label ref='1150'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing a reference.</label>
  <label ref='1151'>Line {%line%}, character {%col%}: The character reference is not a Unicode character.</label>
  <label ref='1152'>Line {%line%}, character {%col%}: The character reference is unsuitable.</label>
  <label ref='1153'>Line {%line%}, character {%col%}: Unauthorized character at the start of the attribute name.</label>
  <label ref='1154'>Line {%line%}, character {%col%}: Unauthorized character in the attribute name.</label>
  <label ref='1155'>Line {%line%}, character {%col%}: Attribute name used more than once within the element.</label>
  <label ref='1156'>Line {%line%}, character {%col%}: The attribute name is not followed immediately by the '=' character.</label>
  <label ref='1157'>Line {%line%}, character {%col%}: The '=' character is not followed immediately by an attribute delimiter (the " character or the ' character).</label>
  <label ref='1158'>Line {%line%}, character {%col%}: The attribute delimiter (the " character or the ' character) is missing at the end of the attribute value.</label>
  <label ref='1159'>Line {%line%}, character {%col%}: The '&lt;' character is not allowed in an attribute value.</label>
  <label ref='1160'>Line {%line%}, character {%col%}: Space characters are missing before the attribute name.</label>
  <label ref='1161'>Line {%line%}, character {%col%}: The maximum number of attributes has been reached for this element.</label>
  <label ref='1162'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the attribute name.</label>
  <label ref='1163'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the attribute value.</label>
  <label ref='1164'>Line {%line%}, character {%col%}: The character is not a Unicode character.</label>
  <label ref='1165'>Line {%line%}, character {%col%}: The character is unsuitable.</label>
  <label ref='1166'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing a processing instruction.</label>
  <label ref='1167'>Line {%line%}, character {%col%}: A space character is missing between the target name of the processing instruction and the instructions.</label>
  <label ref='1168'>Line {%line%}, character {%col%}: The target name of the processing instruction cannot be the 'xml' string.</label>
  <label ref='1169'>Line {%line%}, character {%col%}: Unexpected end of document found when parsing the document type declaration.</label>
  <label ref='1170'>Line {%line%}, character {%col%}: The name of the root element is missing in the document type declaration.</label>
  <label ref='1171'>Line {%line%}, character {%col%}: A space character is missing in the document type declaration.</label>
  <label ref='1172'>Line {%line%}, character {%col%}: Internal subset declarations in the document type declaration are not supported.</label>
  <label ref='1173'>Line {%line%}, character {%col%}: Unauthorized characters in the document type declaration.</label>
  <label ref='1174'>Line {%line%}, character {%col%}: The identifier of external entities in the document type declaration must be equal to either "SYSTEM" or "PUBLIC".</label>
  <label ref='1175'>Line {%line%}, character {%col%}: A delimiter (the " character or the ' character) is missing in the document type declaration.</label>
  <label ref='1176'>Line {%line%}, character {%col%}: Unauthorized character in the value of a PubidLiteral.</label>

  <label ref='1200'>Line {%line_start%}, character {%col_start%}: The &lt;{%elem_name%}> element cannot contain any text characters.</label>
  <label ref='1201'>Line {%line_start%}, character {%col_start%}: The XML tag is not allowed.</label>
  <label ref='1202'>Line {%line_start%}, character {%col_start%}: The name of the root element does not match the name defined in the document type declaration.</label>
  <label ref='1203'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is not allowed in the &lt;{%elem_name%}> element.</label>
  <label ref='1204'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute has been utilized previously.</label>
  <label ref='1205'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute has not been utilized previously.</label>
  <label ref='1206'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute has been utilized previously in a parent &lt;{%rel_elem_name%}> element.</label>
  <label ref='1207'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute is not allowed in the &lt;{%elem_name%}> element.</label>
  <label ref='1208'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' is not one of the possible values of the "{%att_name%}" attribute in the &lt;{%elem_name%}> element.</label>
  <label ref='1209'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' is not one of the possible values of the "{%att_name%}" attribute in the &lt;{%elem_name%}> element because that element is contained in a &lt;button> element.</label>
  <label ref='1210'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is required in the &lt;{%elem_name%}> element.</label>
  <label ref='1211'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is applicable and required in the &lt;{%elem_name%}> element since the value of the "{%rel_att_name%}" attribute is set to '{%rel_att_value%}'.</label>
  <label ref='1212'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is not applicable in the &lt;{%elem_name%}> element since the value of the "{%rel_att_name%}" attribute is set to '{%rel_att_value%}'.</label>
  <label ref='1213'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is not applicable in the &lt;{%elem_name%}> element since the parent is a &lt;{%rel_elem_name%}> element.</label>
  <label ref='1214'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is not applicable in the &lt;{%elem_name%}> element since the parent is not a &lt;{%rel_elem_name%}> element.</label>
  <label ref='1215'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is applicable and required in the &lt;{%elem_name%}> element since the parent is a &lt;{%rel_elem_name%}> element.</label>
  <label ref='1216'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute is applicable and required in the &lt;{%elem_name%}> element since the parent is not a &lt;{%rel_elem_name%}> element.</label>
  <label ref='1217'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute of the &lt;{%elem_name%}> element cannot refer to a &lt;{%rel_elem_name%}> element with the "{%rel_att_name%}" attribute set to '{%rel_att_value%}'.</label>
  <label ref='1218'>Line {%line_start%}, character {%col_start%}: The XML tag ({%child_name%}) is not allowed in a &lt;{%elem_name%}> element.</label>
  <label ref='1219'>Line {%line_start%}, character {%col_start%}: The &lt;{%child_name%}> child element is not allowed in a &lt;{%elem_name%}> element.</label>
  <label ref='1220'>Line {%line_start%}, character {%col_start%}: The &lt;{%elem_name%}> element cannot contain a child element.</label>
  <label ref='1221'>Line {%line_start%}, character {%col_start%}: The &lt;{%child_name%}> child element must be the first child element of the &lt;{%elem_name%}> element.</label>
  <label ref='1222'>Line {%line_start%}, character {%col_start%}: The &lt;{%child_name%}> child element must be the last child element of the &lt;{%elem_name%}> element.</label>
  <label ref='1223'>Line {%line_start%}, character {%col_start%}: One or more &lt;{%child_name%}> child elements are missing in the &lt;{%elem_name%}> element.</label>
  <label ref='1224'>Line {%line_start%}, character {%col_start%}: Too many &lt;{%child_name%}> child elements in the &lt;{%elem_name%}> element.</label>
  <label ref='1225'>Line {%line_start%}, character {%col_start%}: Too many &lt;{%elem_name%}> elements in the document.</label>
  <label ref='1226'>Line {%line_start%}, character {%col_start%}: Text characters are not applicable in the &lt;{%elem_name%}> element when the value of the "{%rel_att_name%}" attribute is set to '{%rel_att_value%}'.</label>
  <label ref='1227'>Line {%line_start%}, character {%col_start%}: Text characters are required in the &lt;{%elem_name%}> element since the value of the "{%rel_att_name%}" attribute is set to '{%rel_att_value%}'.</label>
  <label ref='1228'>Line {%line_start%}, character {%col_start%}: The "{%att_name%}" attribute of the &lt;{%elem_name%}> element is empty.</label>
  <label ref='1229'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element has an invalid format.</label>
  <label ref='1230'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a forbidden character.</label>
  <label ref='1231'>Line {%line_start%}, character {%col_start%}: Too many characters in the value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element.</label>
  <label ref='1232'>Line {%line_start%}, character {%col_start%}: Not enough characters in the value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element.</label>
  <label ref='1233'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element does not exist.</label>
  <label ref='1234'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element representing a hexadecimal number contains a forbidden character.</label>
  <label ref='1235'>Line {%line_start%}, character {%col_start%}: Too many characters in the value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element.</label>
  <label ref='1236'>Line {%line_start%}, character {%col_start%}: Not enough characters in the value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element.</label>
  <label ref='1237'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a forbidden character.</label>
  <label ref='1238'>Line {%line_start%}, character {%col_start%}: Too many digits in the value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element.</label>
  <label ref='1239'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a forbidden character.</label>
  <label ref='1240'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a number with a sign.</label>
  <label ref='1241'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element represents a number which is too low.</label>
  <label ref='1242'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element represents a number which is too high.</label>
  <label ref='1243'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains too few items.</label>
  <label ref='1244'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains too many items.</label>
  <label ref='1245'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains too many items.</label>
  <label ref='1246'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains 'default', and therefore it cannot contain any other items.</label>
  <label ref='1247'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an invalid number of items.</label>
  <label ref='1248'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item which is empty.</label>
  <label ref='1249'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item which is too long.</label>
  <label ref='1250'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item with an invalid format.</label>
  <label ref='1251'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item with a forbidden character.</label>
  <label ref='1252'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item which is duplicated.</label>
  <label ref='1253'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a duplicate item.</label>
  <label ref='1254'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains an item which does not exist.</label>
  <label ref='1255'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute of the &lt;{%elem_name%}> element contains a reserved item.</label>
  <label ref='1256'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' of the "{%att_name%}" attribute of the &lt;{%elem_name%}> element is not IZAP compliant.</label>

  <label ref='1257'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element does not contain a URI scheme. (Hint: a URI scheme contains either 'http', 'https', or 'mailto' and is immediately followed by the ":" character.)</label>
  <label ref='1258'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the URI scheme is empty. (Hint: a URI scheme contains either 'http', 'https', or 'mailto'.)</label>
  <label ref='1259'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the URI scheme contains an unauthorized character or combination of characters.</label>
  <label ref='1260'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element is empty after the ":" character following the URI scheme.</label>
  <label ref='1261'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element contains a space character after the URI scheme. (Hint: space characters must be pct-encoded, i.e. replaced by the following three characters: %20.</label>
  <label ref='1262'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element contains a percent character after the URI scheme that is not followed by two hexadecimal digits.</label>
  <label ref='1263'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element contains an unexpected URI scheme. (Hint: a URI scheme contains either 'http', 'https', or 'mailto'.)</label>
  <label ref='1264'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the hier-part is empty.</label>
  <label ref='1265'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element does not start with a '//'.</label>
  <label ref='1266'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the authority is empty. (Hint: an authority is a host name followed by an optional port number.)</label>
  <label ref='1267'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the host name in the authority is empty.</label>
  <label ref='1268'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the host name contains an unauthorized character or combination of characters. (Hint: the host name cannot be an IP address in the common dotted-decimal form.)</label>
  <label ref='1269'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the port number in the hier-part portion is empty.</label>
  <label ref='1270'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the port number in the hier-part portion contains an unauthorized character or combination of characters.</label>
  <label ref='1271'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the port number in the hier-part portion is less than 1.</label>
  <label ref='1272'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the port number in the hier-part portion is greater than 65535.</label>
  <label ref='1273'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the path-abempty in the hier-part portion contains an unauthorized character or combination of characters.</label>
  <label ref='1274'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the query contains an unauthorized character or combination of characters.</label>
  <label ref='1275'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the fragment contains an unauthorized character or combination of characters.</label>
  <label ref='1276'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the e-mail address is empty.</label>
  <label ref='1277'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the e-mail address has too few characters.</label>
  <label ref='1278'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the e-mail address has too many characters.</label>
  <label ref='1279'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: The value of the "uri" attribute of the &lt;button> element does not contain a '@' character.</label>
  <label ref='1280'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the local-part portion is empty. (Hint: the local-part is the part of an e-mail address that precedes the '@' character.)</label>
  <label ref='1281'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the local-part of the e-mail address contains an unauthorized character or combination of characters.</label>
  <label ref='1282'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the domain of the e-mail address is empty. (Hint: the domain is the part of an e-mail address that follows the '@' character.)</label>
  <label ref='1283'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the domain of the e-mail address contains an unauthorized character or combination of characters.</label>
  <label ref='1284'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the query is empty. (Hint: the query is the string following the '?' character located just after the e-mail address.)</label>
  <label ref='1285'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the query does not contain the '=' separator character. (Hint: the query is the string following the '?' character located just after the e-mail address.)</label>
  <label ref='1286'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the query does not contain the string 'subject'. (Hint: the query is the string following the '?' character located just after the e-mail address.)</label>
  <label ref='1287'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the subject in the query has too few characters. (Hint: the subject in the query is the string following the string 'subject='.)</label>
  <label ref='1288'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the subject in the query has too many characters. (Hint: the subject in the query is the string following the string 'subject='.)</label>
  <label ref='1289'>Line {%line_start%}, character {%col_start%}, URI value position {%index%}: In the value of the "uri" attribute of the &lt;button> element, the subject in the query contains an unauthorized character or combination of characters. (Hint: the subject in the query is the string following the string 'subject='.)</label>

  <label ref='1290'>Line {%line_start%}, character {%col_start%}: No text characters found in the &lt;{%elem_name%}> element.</label>
  <label ref='1291'>Line {%line_start%}, character {%col_start%}: Text characters of the &lt;{%elem_name%}> element have an invalid format.</label>
  <label ref='1292'>Line {%line_start%}, character {%col_start%}: Text characters are not allowed in the &lt;{%elem_name%}> element.</label>
  <label ref='1293'>Line {%line_start%}, character {%col_start%}: The text in the &lt;{%elem_name%}> element contains too many characters.</label>
  <label ref='1294'>Line {%line_start%}, character {%col_start%}: The text of the &lt;{%elem_name%}> element contains too many items.</label>
  <label ref='1295'>Line {%line_start%}, character {%col_start%}: The item in the text of the &lt;{%elem_name%}> element is invalid.</label>
  <label ref='1296'>Line {%line_start%}, character {%col_start%}: The text of the &lt;{%elem_name%}> element contains a duplicate item.</label>
  <label ref='1297'>Line {%line_start%}, character {%col_start%}: The start of the item in the text of the &lt;{%elem_name%}> element is invalid.</label>
  <label ref='1298'>Line {%line_start%}, character {%col_start%}: The character in the item in the text of the &lt;{%elem_name%}> element is not allowed at this position.</label>
  <label ref='1299'>Line {%line_start%}, character {%col_start%}: The value of the item in the text of the &lt;{%elem_name%}> element is greater than the maximum value allowed.</label>
  <label ref='1300'>Line {%line_start%}, character {%col_start%}: The maximum number of characters has been reached in the item in the text of the &lt;{%elem_name%}> element.</label>
  <label ref='1301'>Line {%line_start%}, character {%col_start%}: The character in the item in the text of the &lt;{%elem_name%}> element is not a hexadecimal digit.</label>
  <label ref='1302'>Line {%line_start%}, character {%col_start%}: The text of the &lt;{%elem_name%}> element does not contain enough items.</label>

  <label ref='1350'>Line {%line_start%}, character {%col_start%}: An unexpected error occurred in the &lt;uscr-path> element</label>
  <label ref='1351'>Line {%line_start%}, character {%col_start%}: No text characters found in the element.</label>
  <label ref='1352'>Line {%line_start%}, character {%col_start%}: Too many characters in the &lt;uscr-path> element and its child elements, including markup.</label>
  <label ref='1353'>Line {%line_start%}, character {%col_start%}: The name of the element should be &lt;ucsr-path>. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1354'>Line {%line_start%}, character {%col_start%}: Incorrect number of attributes for the element.</label>
  <label ref='1355'>Line {%line_start%}, character {%col_start%}: The "network" attribute is the only attribute allowed in the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1356'>Line {%line_start%}, character {%col_start%}: The value is not one of the possible values of the "network" attribute. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1357'>Line {%line_start%}, character {%col_start%}: One or more child elements are missing in the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1358'>Line {%line_start%}, character {%col_start%}: Too many child elements in the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1359'>Line {%line_start%}, character {%col_start%}: Child missing value in the &lt;ucsr-path> element.</label>
  <label ref='1360'>Line {%line_start%}, character {%col_start%}: The &lt;ucsr-path> element cannot contain any text characters.</label>
  <label ref='1361'>Line {%line_start%}, character {%col_start%}: A child element of the &lt;ucsr-path> element cannot contain a child element.</label>
  <label ref='1362'>Line {%line_start%}, character {%col_start%}: Unexpected field key name in the key/value pair. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1363'>Line {%line_start%}, character {%col_start%}: Unexpected value in the key/value pair. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1364'>Line {%line_start%}, character {%col_start%}: Duplicate field key name.</label>
  <label ref='1365'>Line {%line_start%}, character {%col_start%}: Too many child elements in the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1366'>Line {%line_start%}, character {%col_start%}: Child element of the &lt;ucsr-path> element is missing. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1367'>Line {%line_start%}, character {%col_start%}: Unexpected child elements in the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1368'>Line {%line_start%}, character {%col_start%}: The value represented by the text characters is unknown in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1369'>Line {%line_start%}, character {%col_start%}: The value represented by the text characters is not allowed in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1370'>Line {%line_start%}, character {%col_start%}: The value represented by the text characters is too low in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1371'>Line {%line_start%}, character {%col_start%}: The value represented by the text characters is too high in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1372'>Line {%line_start%}, character {%col_start%}: Too many text characters in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1373'>Line {%line_start%}, character {%col_start%}: Not enough text characters in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1374'>Line {%line_start%}, character {%col_start%}: The path represented by the text characters has an invalid format in child element {%child_rank%} of the &lt;ucsr-path> element. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1375'>Line {%line_start%}, character {%col_start%}: The test Zivaron address is duplicated in configuration-for-testing.xml. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1376'>Line {%line_start%}, character {%col_start%}: The network name for a test Zivaron address must be "test" in lowercase. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1377'>Line {%line_start%}, character {%col_start%}: The site name of the test Zivaron address has an invalid format. For further information, see the guidelines in the detailed comments provided in the configuration-for-testing.xml file.</label>
  <label ref='1378'>Line {%line_start%}, character {%col_start%}: The value 'LOCAL' of the "network" attribute is obsolete and must be replaced by 'FS'. For further information, see the guidelines in the detailed comments provided in the latest version of the configuration-for-testing.xml file.</label>

  <label ref='1400'>An unexpected ZSDL validation error occurred ({%code%}).</label>
  <label ref='1401'>Line {%line_start%}, character {%col_start%}: The processing instruction is not allowed.</label>
  <label ref='1402'>Line {%line_start%}, character {%col_start%}: The value of the "standalone" attribute in the XML declaration must be 'yes'.</label>
  <label ref='1403'>The &lt;zivaron-zsdl> element must contain at least one &lt;layer> element where the "leapout" attribute equals either 'lead' or 'all'.</label>
  <label ref='1404'>The &lt;zivaron-zsdl> element must contain at least one &lt;layer> element where the "leapout" attribute equals either 'vignette' or 'all'.</label>
  <label ref='1405'>When a &lt;redirect> element exists, the &lt;zivaron-zsdl> element can only contain &lt;setdata>, &lt;file> or &lt;session> elements.</label>
  <label ref='1406'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' is not one of the possible values of the "combine" attribute when the "visible" attribute does not equal 'always'.</label>
  <label ref='1407'>Line {%line_start%}, character {%col_start%}: The &lt;button> element must contain at least two &lt;layer> elements.</label>
  <label ref='1408'>Line {%line_start%}, character {%col_start%}: In the &lt;button> element, all the  &lt;layer> elements cannot have the same value for the "visible" attribute.</label>
  <label ref='1409'>Line {%line_start%}, character {%col_start%}: The value of the "nature" attribute of the referenced &lt;file> element must be 'dynamic' because the &lt;button> elements references an entry.</label>
  <label ref='1410'>Line {%line_start%}, character {%col_start%}: In the first &lt;font> child of a &lt;setfont> element, the value of the "scripts" attribute must equal 'default'.</label>
  <label ref='1411'>Line {%line_start%}, character {%col_start%}: The value '{%rel_att_value%}' found in the "scripts" attribute of the &lt;font> element contains an item which is already used in another child of the same &lt;setfont> element.</label>
  <label ref='1412'>Line {%line_start%}, character {%col_start%}: The value '{%att_value%}' found in the "{%att_name%}" attribute cannot refer to its &lt;resmerge> parent element.</label>
  <label ref='1413'>Line {%line_start%}, character {%col_start%}: The length of the string '{%rel_att_value%}' of the "preset" attribute is greater than the value defined in the "max" attribute.</label>
  <label ref='1414'>Line {%line_start%}, character {%col_start%}: The value '{%rel_att_value%}' of the "key" attribute has been utilized previously in a parent &lt;setdata> element.</label>

  <label ref='1500'>[Memory usage rule] The memory required to render all the prepared resources, all the parts of all merge resources, and all the layers not used to assemble buttons ({%total_not_in_button_cost%}) exceeds the limit ({%max_not_in_button_cost%}).</label>
  <label ref='1501'>[Memory usage rule] The memory required to render all the layers used to assemble buttons ({%total_in_button_cost%}) exceeds the limit ({%max_in_button_cost%}).</label>

  <label ref='1600'>[Usability rule] The lead representation of the Zivaron slide does not contain enough pixels that are sufficiently opaque (number of sufficiently opaque pixels = {%lead_total_pixel_visible%}, minimum number = {%lead_pixel_visible_threshold_min%}).</label>
  <label ref='1601'>[Usability rule] The vignette representation of the Zivaron slide does not contain enough pixels that are sufficiently opaque (number of sufficiently opaque pixels = {%vignette_total_pixel_visible%}, minimum number = {%vignette_pixel_visible_threshold_min%}).</label>
  <label ref='1602'>[Provisional Message: Usability rule] The selection effect of the button "{%lead_first_invalid_buttonid%}" is not visible enough. Try increasing the number of pixels that change. Current selection effect score = {%lead_first_invalid_rollover_collective_power%}, minimum selection effect score = {%lead_rollover_collective_power_threshold_min%}.</label>
  <label ref='1603'>[Usability rule] The lead representation of the Zivaron slide does not contain an area large enough to be able to easily move the Zivaron slide at any time: this move area must contain at least one square whose side is {%lead_move_area_edge_size_threshold_min%} pixels.</label>
  <label ref='1604'>[Usability rule] The vignette representation of the Zivaron slide does not contain an area large enough to be able to easily move the Zivaron slide: this move area must contain at least one square whose side is {%vignette_move_area_edge_size_threshold_min%} pixels.</label>
  <label ref='1605'>[Usability rule] The button "{%lead_first_invalid_buttonid%}" does not contain an area large enough to be able to easily select the button: this selection area must contain at least one square whose side is {%lead_rollover_area_edge_size_threshold_min%} pixels.</label>

  <label ref='1700'>[Memory usage rule] The width or height of the pre-authored image in the image file whose "fileid" attribute is "{%name_invalid_pre_authored_image%}" is too large (max. allowed width or height of a pre-authored image = {%dimension_pre_authored_image_max%}).</label>
  <label ref='1701'>The image file whose "fileid" attribute is "{%name_invalid_pre_authored_image%}" has an invalid format.</label>
  <label ref='1702'>[Memory usage rule] The memory required to manage all the pre-authored images of the Zivaron slide exceeds the limit. The total number of pixels in all the pre-authored images of the Zivaron slide must not exceed {%surface_threshold_max%} pixels.</label>

  <label ref='1801'>Auxiliary file: {%auxiliary_file%}</label>
  <label ref='1802'>Button ID: {%...%}</label>
  <label ref='1803'>ZSDL document: {%zsdl_document%}</label>
  <label ref='1804'>Line: {%line%} - Character: {%column%}</label>
  <label ref='1805'>Pixels count: {%...%}</label>
  <label ref='1806'>Size: {%...%}</label>
  <label ref='1807'>Details</label>
  <label ref='1808'>Go back</label>
  <label ref='1809'>Memo</label>
  <label ref='1810'>Try again</label>
  <label ref='1811'>Enlarge for details</label>
  <label ref='1812'>UCSR network: {%network_id%}</label>
  <label ref='1813'>Component: {%component%}</label>
  <label ref='1814'>Component version: {%component_version%}</label>
  <label ref='1815'>Component detail: {%component_issue%}</label>
  <label ref='1816'>I can't display a slide of this Zivaron site.</label>
  <label ref='1817'>I found a technical error with this slide. So I suggest you let the Zivaron site publisher know about this issue.</label>
  <label ref='1818'>I found a technical error with this slide. So I suggest you let the Zivaron site publisher know about this issue. You can also go back to the previous slide.</label>
  <label ref='1819'>I can't connect to this Zivaron site.</label>
  <label ref='1820'>I'm having problems reaching the network. So I suggest you check your network connection, then try again.</label>
  <label ref='1821'>I encountered a networking issue. So I suggest you contact your technical support. You can also try again later.</label>
  <label ref='1822'>Hints: {%hints%}</label>
  <label ref='1823'>Wifi, network cable, VPN, proxy, firewall</label>
  <label ref='1824'>Server down, firewall, proxy, packets loss</label>
</zpuit>
)zpuit";

}  // namespace

// Gives every caller the same static array without copying or allocating, so the pointer stays
// valid for the whole run and calls need no lock or earlier setup. It has no failure path. The
// array has internal linkage, which makes this function the way for other source files to reach
// the text.
const char* zpuit_get_builtin_resource(uint32_t* size) {
  // sizeof works here because the name is still an array; on a char pointer it would give the size
  // of the pointer instead. The literal's closing zero byte is part of the array, so one is taken
  // off: a text of "abc" would have sizeof 4 and report 3. The line feed after the closing root
  // tag does count. The value is a compile-time constant, so the text is not scanned at run time.
  if (size != nullptr) *size = sizeof(internal_zpuit_builtin_labels) - 1;
  // The array decays to a pointer to its first byte, the '<' of the XML declaration. The
  // terminator left out of the size is still in memory after the last byte, and the text holds no
  // other zero byte, so a caller that passed null for the size can find the end by looking for it.
  return internal_zpuit_builtin_labels;
}
