// A label that shows and opens links; the error dialog uses it.
#include "hyper_link_text_field.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

#include "external_url.h"
#include "tools.h"
#include "ui_error.h"

HyperLinkTextField::HyperLinkTextField(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setTextFormat(Qt::PlainText);
  setOpenExternalLinks(false);
  // Tab reaches the link and Return opens it, as a click does.
  setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(this, &QLabel::linkActivated, this, [](const QString& url) {
    // Without a browser the desktop refuses it: the user is told, not left waiting.
    if (isWebUrl(url) && opener() && !opener()(url)) UIError::tellLinkNotOpened(QUrl(url, QUrl::StrictMode));
  });
}

bool HyperLinkTextField::focusNextPrevChild(bool next) { return QWidget::focusNextPrevChild(next); }

void HyperLinkTextField::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (!url_.isEmpty() && event->modifiers() == Qt::NoModifier &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    event->accept();
    emit linkActivated(url_);
    return;
  }
  QLabel::keyPressEvent(event);
}

void HyperLinkTextField::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (url_.isEmpty() || !hasFocus()) return;
  // Around the text as laid out in the label, one point out, inside the field.
  QTextDocument text;
  text.setDefaultFont(font());
  text.setDocumentMargin(0);
  text.setHtml(this->text());
  const QSize size(static_cast<int>(std::ceil(text.idealWidth())), static_cast<int>(std::ceil(text.size().height())));
  const QRect laidOut = QStyle::alignedRect(layoutDirection(), alignment(), size, contentsRect());
  const QRect box = laidOut.adjusted(-2, -1, 1, 0) & rect().adjusted(0, 0, -1, -1);
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
  painter.drawRect(box);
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
  url_ = url;
  setTextFormat(Qt::RichText);
  setText(Tools::hyperlinkFromString(text, url));
  return true;
}

void HyperLinkTextField::setPlainText(const QString& text) {
  url_.clear();
  setTextFormat(Qt::PlainText);
  setText(text);
}

std::function<bool(const QString&)>& HyperLinkTextField::opener() {
  static std::function<bool(const QString&)> open = [](const QString& url) {
    return ExternalUrl::openExternalUrl(QUrl(url, QUrl::StrictMode));
  };
  return open;
}
