// A label for links: the pointing hand over its whole area, web links shown
// as escaped rich text and opened outside the player (by a click, or by
// Return once Tab reached them), anything else shown as plain text.
#pragma once

#include <QLabel>
#include <QString>
#include <functional>

class HyperLinkTextField : public QLabel {
 public:
  explicit HyperLinkTextField(QWidget* parent = nullptr);

  // Shows `text` linked to `url` when `url` is an http or https address,
  // else `text` as plain text. True when it shows a link.
  bool setLink(const QString& text, const QString& url);
  // Shows `text` as plain text.
  void setPlainText(const QString& text);
  // An http or https address with a host.
  static bool isWebUrl(const QString& url);

  // What opens an activated link (the player's one way out unless replaced,
  // e.g. by a test); only web links ever reach it. False when nothing opened
  // it, which the error dialog then tells.
  static std::function<bool(const QString& url)>& opener();

 protected:
  // One link a field: Tab goes on to the next widget, even after Return
  // opened the link (which leaves no link chosen for the label to step from).
  bool focusNextPrevChild(bool next) override;
  // Return, Enter or Space on the focused field opens its link, whether or
  // not the label marks the link as chosen.
  void keyPressEvent(QKeyEvent* event) override;
  // A focused link is framed: Tab reaches it with no link chosen inside the
  // label, which would show nothing else.
  void paintEvent(QPaintEvent* event) override;

 private:
  QString url_;  // the link shown; empty for plain text
};
