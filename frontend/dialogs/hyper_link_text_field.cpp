#include "hyper_link_text_field.h"

#include <QUrl>

#include "external_url.h"
#include "tools.h"

HyperLinkTextField::HyperLinkTextField(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  setOpenExternalLinks(false);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(this, &QLabel::linkActivated, this, [](const QString& url) {
    if (isWebUrl(url) && opener()) opener()(url);
  });
}

bool HyperLinkTextField::isWebUrl(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && (scheme == "http" || scheme == "https") && !parsed.host().isEmpty();
}

bool HyperLinkTextField::setLink(const QString& text, const QString& url) {
  if (!isWebUrl(url)) {
    setPlainText(text);
    return false;
  }
  setTextFormat(Qt::RichText);
  setText(Tools::hyperlinkFromString(text, url));
  return true;
}

void HyperLinkTextField::setPlainText(const QString& text) {
  setTextFormat(Qt::PlainText);
  setText(text);
}

std::function<void(const QString&)>& HyperLinkTextField::opener() {
  static std::function<void(const QString&)> open = [](const QString& url) {
    ExternalUrl::openExternalUrl(QUrl(url, QUrl::StrictMode));
  };
  return open;
}
