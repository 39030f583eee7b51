// A label for links: the pointing hand over its whole area, web links shown
// as escaped rich text and opened outside the player, anything else shown
// as plain text.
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
  // e.g. by a test); only web links ever reach it.
  static std::function<void(const QString& url)>& opener();
};
