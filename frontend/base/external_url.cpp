// Opens a link with the desktop's handler; the menus and link labels call it.
#include "external_url.h"

#include <QDesktopServices>
#include <QUrlQuery>

bool ExternalUrl::openExternalUrl(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) return false;
  return QDesktopServices::openUrl(url);
}

QUrl ExternalUrl::wayOutUrl(const QString& text, int scheme) {
  const char* want = nullptr;
  switch (scheme) {
    case http: want = "http"; break;
    case https: want = "https"; break;
    case mailto: want = "mailto"; break;
    default: return QUrl();
  }
  QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().compare(QLatin1String(want), Qt::CaseInsensitive) != 0) return QUrl();
  url.setScheme(QString::fromLatin1(want));
  if (scheme == mailto && url.hasQuery()) {
    // A page must not make the mail program attach the user's files.
    QUrlQuery query(url);
    for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
      const QString key = QUrl::fromPercentEncoding(item.first.toLatin1()).trimmed().toLower();
      if (key == QLatin1String("attach") || key == QLatin1String("attachment")) {
        query.removeAllQueryItems(item.first);
      }
    }
    url.setQuery(query);
  }
  return url;
}
