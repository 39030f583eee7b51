// The one way the player opens a link outside itself: the desktop's handler
// for the URL, never a shell or a process of ours.
#pragma once

#include <QString>
#include <QUrl>

class ExternalUrl {
 public:
  // Way-out schemes as the library declares them.
  enum : int { http = 4001, https = 4002, mailto = 4003 };

  // Hands `url` to the desktop; false when it is not valid or refused.
  static bool openExternalUrl(const QUrl& url);
  // The URL of a way-out link, or an invalid URL unless `scheme` is one of
  // the three and the text's own scheme is that one (any case). Mail links
  // lose their attachment fields.
  static QUrl wayOutUrl(const QString& text, int scheme);
};
