#pragma once
// The frame of every signed-out page (start screen, sign-in, set-up,
// recovery, forgot password, LAN link, cloud sign-in): a navy theme of its
// own, a full-page backdrop, an optional transparent bar with a back button,
// the language switch over the top corner and, for AuthCardLayout, a centred
// column of at most 440 logical pixels that scrolls when the window is short.
//
//   auto* column = new QWidget;
//   auto* v = new QVBoxLayout(column);
//   v->addWidget(new AuthCardHeader(icons::lock, false, translate("signIn"), translate("signInSubtitle")));
//   ...fields, an AppButton...
//   auto* page = new AuthCardLayout(column, makeAuthBackButton([] { ... }));

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace pos {

class AuthBackdrop;
class LanguageSwitch;

// Marks widget (and so everything inside it) with the auth theme: the style
// sheet's auth rules and the auth colour scheme of the shared widgets.
void applyAuthScreenTheme(QWidget* widget);

// A round white back arrow for the bar of an auth page; runs onBack.
QAbstractButton* makeAuthBackButton(std::function<void()> onBack, QWidget* parent = nullptr);

struct AuthAppBar {
  bool show = false;                   // a transparent bar 56 high above the content
  QAbstractButton* leading = nullptr;  // the back button (owned by the page)
  QString title;
};

class AuthScaffold : public QWidget {
  Q_OBJECT
 public:
  AuthScaffold(QWidget* body, bool showLanguageSwitch, const AuthAppBar& appBar = {}, QWidget* parent = nullptr);
  QWidget* body() const { return body_; }
  LanguageSwitch* languageSwitch() const { return switch_; }
  QWidget* appBar() const { return bar_; }
  // Where the switch sits: distance from the top and from the right edge.
  QPoint languageSwitchOffset() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void placeOverlay();
  AuthBackdrop* backdrop_;
  QWidget* body_;
  QWidget* bar_ = nullptr;
  bool hasBack_ = false;
  LanguageSwitch* switch_ = nullptr;
};

class AuthCardLayout : public QWidget {
  Q_OBJECT
 public:
  AuthCardLayout(QWidget* child, QAbstractButton* leading = nullptr, bool showLanguageSwitch = true,
                 QWidget* parent = nullptr);
  AuthScaffold* scaffold() const { return scaffold_; }
  QWidget* column() const { return column_; }

 private:
  AuthScaffold* scaffold_;
  QWidget* column_;
};

class AuthCardHeader : public QWidget {
  Q_OBJECT
 public:
  AuthCardHeader(char16_t icon, bool useLogo, const QString& title, const QString& subtitle, QWidget* parent = nullptr);
  QString title() const;
  QString subtitle() const;

 private:
  QLabel* title_;
  QLabel* subtitle_;
};

}  // namespace pos
