#pragma once
// Small helpers of the users' pages: continuing on the UI thread after a
// future only while the page that asked is still open, the texts of
// failures, and the pieces every signed-out form repeats (its column, its
// main and link buttons, its error box).

#include <QApplication>
#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <functional>

#include "data/platform/app_context.h"
#include "data/result.h"
#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/app_text_field.h"
#include "shell/widgets/metrics.h"
#include "shell/widgets/shared_panels.h"
#include "shell/widgets/theme_access.h"
#include "users/local_user_error.h"
#include "users/password_hash.h"

namespace pos::users_ui {

// Runs fn(value) on the UI thread when future ends, unless owner is gone by then.
template <typename T, typename Fn>
void whenDone(QFuture<T> future, QObject* owner, Fn fn) {
  QPointer<QObject> guard(owner);
  future.then(appContinuationContext(), [guard, fn = std::move(fn)](T value) mutable {
    if (guard) fn(std::move(value));
  });
}

// The translated message of a failed Result.
inline QString failureText(const Error& error) { return errorMessageKey(error); }

// Takes the keyboard focus away from the fields of page (before a submit).
inline void dropFocus(QWidget* page) {
  if (QWidget* f = QApplication::focusWidget(); f && page->isAncestorOf(f)) f->clearFocus();
}

// The text with a right-to-left mark in front while the interface is right
// to left, so that a line starting with a Latin name still reads from the right.
inline QString directional(const QString& text) {
  return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QChar(0x200F) + text : text;
}

// The column of a signed-out form: it asks for the frame's whole width (the
// frame caps it at 440), its rows 14 apart.
class AuthFormColumn : public QWidget {
 public:
  AuthFormColumn() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
  }
  QVBoxLayout* rows() const { return static_cast<QVBoxLayout*>(layout()); }
  QSize sizeHint() const override { return {440, QWidget::sizeHint().height()}; }
};

// The form's main button (filled, 52 high) and its link buttons (amber text).
inline AppButton* authMainButton(const QString& label, QWidget* parent = nullptr) {
  auto* b = filledButton(label, 0, ButtonSize::large, parent);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return b;
}
inline AppButton* authLinkButton(const QString& label, QWidget* parent = nullptr) {
  return textButton(label, authColors::accent, parent);
}

// The form's error box, hidden until a failure is shown.
inline InlineErrorBox* hiddenErrorBox(QWidget* parent = nullptr) {
  auto* box = new InlineErrorBox(QString(), parent);
  box->hide();
  return box;
}

// An owner's new password and its confirmation: the owner rule shows under
// the field from the start and is the one message for every refusal (a short
// password included), so the shop never meets a second rule after the first.
// The confirmation is checked again as the password changes.
inline void applyOwnerPasswordRule(AppTextField* password, AppTextField* confirmation) {
  const QString rule = translate(localUserErrorMessageKey(LocalUserError::weakOwnerPassword));
  password->setHelp(rule);
  password->setRule([rule](const QString& t) -> std::optional<QString> {
    if (validatePassword(t, true)) return rule;
    return std::nullopt;
  });
  QObject::connect(password, &AppTextField::textChanged, confirmation, [confirmation] {
    if (!confirmation->errorText().isEmpty()) confirmation->validate();
  });
}

}  // namespace pos::users_ui
