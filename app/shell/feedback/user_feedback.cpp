/*
 * Reports to the user through one floating message bar and a family of modal dialogs, which open
 * on the window feedbackRoot finds. Without a window a message is only logged, while the dialog
 * openers throw through requireRoot. Dialogs are opened without a nested event loop: closing one
 * stores its value, then the finished signal hands the answer to the caller's callback. The slots
 * for window, router view and bar are process-wide and unlocked, so this code belongs to the UI
 * thread.
 */
#include "shell/feedback/user_feedback.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QIdentityProxyModel>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <climits>

#include "data/biometric_error.h"
#include "data/platform/log.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/count_text.h"
#include "shell/i18n/failure_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_button.h"
#include "shell/widgets/theme_access.h"

namespace pos {
namespace {

constexpr int kProgressBarWidth = 240;

// The three slots are one per process, like the application's active window:
// code without a screen reports on the program's one main window (the host
// keeps one), with one message bar at a time.
QPointer<QWidget>& rootSlot() {
  // A QPointer turns null when its window is destroyed, so feedbackRoot then falls through to the
  // router's view instead of returning a dangling pointer.
  static QPointer<QWidget> root;
  return root;
}

QPointer<QWidget>& routerViewSlot() {
  static QPointer<QWidget> view;
  return view;
}

QPointer<QWidget>& barSlot() {
  static QPointer<QWidget> bar;
  return bar;
}

// Throws before a dialog's constructor runs, so anything the caller made for that dialog is still
// the caller's to free.
QWidget* requireRoot() {
  QWidget* root = feedbackRoot();
  if (!root) throw MessageException(QStringLiteral("No context for a dialog"));
  return root;
}

// The language notifier sets the application's direction, which the window follows.
bool rootIsRightToLeft(const QWidget* root) {
  return root ? root->isRightToLeft() : QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

// The theme notifier sets the application palette, which tells the theme in force.
ColorScheme currentScheme() { return activeTheme().scheme; }

// Dynamic property set by keepClearOfMessageBar and read in MessageBar::place, so a widget of any
// class can be marked without knowing about the bar.
constexpr const char* kKeepClear = "keepClearOfMessageBar";

// The floating bar: a child of the root window, kept at its place when the
// window is resized, gone after 4 seconds.
class MessageBar : public QWidget {
 public:
  // Not `shown`: sized for the root but not its child, to be drawn off
  // screen (a child made and deleted there has the window drawn again).
  MessageBar(const QString& message, bool isError, QWidget* root, bool shown = true)
      : QWidget(shown ? root : nullptr), root_(root) {
    setObjectName(QStringLiteral("messageBar"));
    setProperty("variant", isError ? QStringLiteral("error") : QStringLiteral("info"));
    setProperty("isError", isError);
    // A plain QWidget subclass paints the background of its style sheet only with this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    const ColorScheme scheme = currentScheme();
    const QColor background = isError ? scheme.error : scheme.tertiary;
    const QColor foreground = isError ? scheme.onError : scheme.onTertiary;
    setStyleSheet(QStringLiteral("QWidget#messageBar { background:%1; border-radius:8px; } QLabel { color:%2; }")
                      .arg(background.name(), foreground.name()));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    label_ = new QLabel(message, this);
    label_->setObjectName(QStringLiteral("messageBarText"));
    label_->setWordWrap(true);
    layout->addWidget(label_);
    // Without a parent the bar inherits nothing, so the root's font and direction are copied to
    // get the layout a shown bar would have. It returns before the filter, the timer and show().
    if (!shown) {
      setFont(root->font());
      setLayoutDirection(root->layoutDirection());
      place();
      return;
    }
    // No layout of the root manages the bar, so this filter is how it learns of a resize. Qt drops
    // the filter when the bar is destroyed.
    root->installEventFilter(this);
    place();
    show();
    raise();
    // The bar is the timer's context object: if a newer message deletes it before the time is up,
    // the callback is dropped with it.
    QTimer::singleShot(kMessageBarMs, this, [this] {
      hide();
      deleteLater();
    });
  }
  QString text() const { return label_->text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == root_ && event->type() == QEvent::Resize) place();
    // False lets the root go on handling its own event; the bar only watches.
    return false;
  }

 private:
  void place() {
    QWidget* root = root_;
    const MessageBarInsets in = messageBarInsets(root->width(), rootIsRightToLeft(root));
    // A window narrower than its two insets would give a negative width: 20 pixels less 12 and 12
    // is -4, which becomes 0.
    const int width = qMax(0, int(root->width() - in.left - in.right));
    // The text wraps, so the height depends on the width just computed. The size hint serves when
    // the layout reports no height for that width.
    const int height = layout()->heightForWidth(width) > 0 ? layout()->heightForWidth(width) : sizeHint().height();
    QRect bar(int(in.left), int(root->height() - in.bottom - height), width, height);
    // Above whatever the screen keeps clear (its pay buttons), when it would cover it.
    for (QWidget* clear : root->findChildren<QWidget*>()) {
      // isVisibleTo leaves out marked widgets on hidden pages of the root, which would otherwise
      // push the bar up for no reason.
      if (!clear->property(kKeepClear).toBool() || !clear->isVisibleTo(root)) continue;
      const QRect r(clear->mapTo(root, QPoint(0, 0)), clear->size());
      // With the widget's top at 700 and a bottom inset of 12, the bar's bottom edge goes to 688.
      // Later widgets in the loop are compared with the moved bar.
      if (r.intersects(bar)) bar.moveBottom(r.top() - int(in.bottom));
    }
    setGeometry(bar);
  }
  // Not guarded: a shown bar is a child of this window and dies with it, and an off-screen bar
  // lives only inside prepareMessageBar.
  QWidget* root_;
  QLabel* label_;
};

// Climbs from the widget itself through its parents to the nearest AppDialog. The closing
// functions do nothing when this gives nullptr.
AppDialog* dialogOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* d = qobject_cast<AppDialog*>(w)) return d;
  }
  return nullptr;
}

QString shortened(const QString& text) { return text.size() > 200 ? text.left(200) : text; }

}  // namespace

QWidget* feedbackRoot() {
  if (rootSlot()) return rootSlot();
  if (QWidget* view = routerViewSlot()) return view->window();
  return nullptr;
}

void setFeedbackRoot(QWidget* root) { rootSlot() = root; }
void setFeedbackRouterView(QWidget* view) { routerViewSlot() = view; }

bool isRightToLeftLanguage(const QString& code) {
  return code == QLatin1String("ar") || code == QLatin1String("fa") || code == QLatin1String("he") ||
         code == QLatin1String("ur");
}

MessageBarInsets messageBarInsets(double w, bool rightToLeft) {
  const double side = w >= 700 ? 210 : 0;
  const double content = w - side;
  MessageBarInsets in;
  in.bottom = 12;
  // A window 1200 wide has 990 of content after the side panel, so the bar still spans it with 12
  // on both sides.
  if (content < 1000) {
    in.left = in.right = 12;
    return in;
  }
  // For a window 1300 wide the content is 1090 and its third about 363, so start is about 949.
  // With 12 at the end side, the bar is about 339 wide.
  const double start = w - content / 3 + 12;
  const double end = 12;
  // Insets are physical left and right, so right to left swaps them and the bar moves to the left
  // edge.
  in.left = rightToLeft ? end : start;
  in.right = rightToLeft ? start : end;
  return in;
}

void showAppSnackBar(const QString& message, bool isError) {
  QWidget* root = feedbackRoot();
  if (!root) {
    writeLog(LogLevel::warning, QStringLiteral("Message bar without a window: %1").arg(message));
    return;
  }
  // Deleting the bar also empties the QPointer slot and cancels its timer. If the old bar has
  // already gone the slot is null, and deleting null does nothing.
  delete barSlot().data();  // replaced at once; messages do not queue
  barSlot() = new MessageBar(message, isError, root);
}

void prepareMessageBar(const QStringList& texts) {
  QWidget* root = feedbackRoot();
  if (!root || texts.isEmpty()) return;
  // Passing false for shown keeps this stack object from becoming a child of the root; it is
  // destroyed on return and never enters barSlot.
  MessageBar bar(texts.join(QLatin1Char('\n')), false, root, false);
  QPixmap canvas(bar.size());
  // An empty size gives a null pixmap, which cannot be painted on. render() draws the bar and its
  // label without showing them.
  if (!canvas.isNull()) bar.render(&canvas);
}

void keepClearOfMessageBar(QWidget* widget) {
  if (widget) widget->setProperty(kKeepClear, true);
}

QWidget* currentMessageBar() {
  QWidget* bar = barSlot();
  // A bar whose time is up is hidden first and deleted later, so the slot can briefly hold one
  // that no longer counts.
  return bar && bar->isVisible() ? bar : nullptr;
}

AppDialog::AppDialog(const AppDialogOptions& options, QWidget* parent)
    : QDialog(parent), dismissible_(options.dismissible) {
  setObjectName(QStringLiteral("appDialog"));
  setModal(true);
  const ColorScheme scheme = currentScheme();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 20, 24, 20);
  v->setSpacing(16);
  if (!options.title.isEmpty()) {
    auto* title = new QLabel(options.title, this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont f = title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title->setFont(f);
    v->addWidget(title);
  }
  if (options.content) {
    // From here the dialog owns the content. When both are given, content wins and the message is
    // not shown.
    options.content->setParent(this);
    v->addWidget(options.content);
  } else if (!options.message.isEmpty()) {
    auto* message = new QLabel(options.message, this);
    message->setObjectName(QStringLiteral("dialogMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    v->addWidget(message);
  }
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  auto addAction = [&](const QString& label, const DialogAction& action, const QString& css, const char* name) {
    auto* button = new QPushButton(label, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setStyleSheet(css);
    // QDialog makes its buttons auto-default; turned off, Enter in a field of the content does not
    // press one of these actions.
    button->setAutoDefault(false);
    // The action is captured by copy because the options may be gone by the time of the click. An
    // action that is given must close the dialog itself; only a missing one closes it here.
    connect(button, &QPushButton::clicked, this, [this, action] {
      if (action)
        action(this);
      else
        closeWith(QVariant());
    });
    row->addWidget(button, 1);
  };
  if (!options.firstLabel.isEmpty())
    addAction(options.firstLabel, options.firstAction,
              QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %2; }")
                  .arg(scheme.surface.name(), scheme.primary.name()),
              "firstAction");
  if (!options.secondLabel.isEmpty()) {
    const QColor fg = options.secondForeground.isValid() ? options.secondForeground : scheme.primary;
    // The border falls back to the foreground already resolved: setting only secondForeground to
    // red gives red text and a red border.
    const QColor border = options.secondBorder.isValid() ? options.secondBorder : fg;
    const QColor bg = options.secondBackground.isValid() ? options.secondBackground : scheme.surface;
    addAction(options.secondLabel, options.secondAction,
              QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; }")
                  .arg(bg.name(), fg.name(), border.name()),
              "secondAction");
  }
  // The row has no parent until addLayout takes it, so an unused one must be deleted by hand.
  if (row->count() > 0)
    v->addLayout(row);
  else
    delete row;
  setMinimumWidth(320);
}

void AppDialog::closeWith(const QVariant& value) {
  // Stored before done(), because done() emits finished and the listeners read value() at that
  // moment.
  value_ = value;
  done(QDialog::Accepted);
}

bool AppDialog::event(QEvent* event) {
  const bool handled = QDialog::event(event);
  // A window's minimum ignores the height wrapped texts need at its width, so
  // content that grows after opening (counts loaded, an error shown) would be
  // squeezed: grow to the height the layout asks for at this width, keeping
  // the dialog centred where it was and inside its screen.
  if (event->type() == QEvent::LayoutRequest && isVisible() && layout()) {
    QLayout* l = layout();
    int need = l->hasHeightForWidth() ? l->totalHeightForWidth(width()) : l->totalSizeHint().height();
    if (const QScreen* s = screen()) need = std::min(need, s->availableGeometry().height());
    // The dialog only grows. At height 200 with a need of 260 it gains 60 and moves up 30, but not
    // above 0. Once the height meets the need, a further layout request changes nothing, so
    // resizing here does not loop.
    if (need > height()) {
      const int grow = need - height();
      resize(width(), need);
      move(x(), std::max(0, y() - grow / 2));
    }
  }
  return handled;
}

// Qt routes both Escape and the window's close button here, so returning early keeps the dialog
// open. The value is cleared so that listeners see an invalid one.
void AppDialog::reject() {
  if (!dismissible_) return;
  value_ = QVariant();
  done(QDialog::Rejected);
}

AppDialog* openAppDialog(const AppDialogOptions& options) {
  auto* dialog = new AppDialog(options, requireRoot());
  // The dialog deletes itself after closing, so the returned pointer must not be kept beyond that;
  // hold it in a QPointer if it may outlive the dialog.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->open();
  return dialog;
}

void askAppDialog(const AppDialogOptions& options, const QObject* receiver,
                  std::function<void(const QVariant& value)> answer) {
  AppDialog* dialog = openAppDialog(options);
  // Connecting after open() is early enough, since open() returns at once and the user's answer
  // comes in a later event. As the context object, the receiver takes the connection with it when
  // destroyed.
  QObject::connect(dialog, &QDialog::finished, receiver, [dialog, answer = std::move(answer)](int) {
    if (answer) answer(dialog->value());
  });
}

void openDialog(QDialog* dialog, const QObject* receiver, std::function<void(int result)> answer) {
  QObject::connect(dialog, &QDialog::finished, receiver, [dialog, answer = std::move(answer)](int result) {
    if (answer) answer(result);
  });
  // Connected after the answer, so it runs second. Its context is the dialog, not the receiver, so
  // the dialog is deleted even when nobody is left to answer.
  QObject::connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->open();
}

namespace {

// Qt's own file dialog names a folder through a text its French and Arabic
// tables lack, and writes dates in the machine's locale: both follow the
// interface language here.
class InterfaceFileIcons : public QFileIconProvider {
 public:
  QString type(const QFileInfo& info) const override {
    if (info.isDir()) return translate(QStringLiteral("fileTypeFolder"));
    return QFileIconProvider::type(info);
  }
};

// Passes rows, columns and data through unchanged except for the displayed text of the date
// column.
class InterfaceDates : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    // QFileSystemModel orders its columns name, size, type, date modified, counted from 0.
    static constexpr int kDateColumn = 3;
    if (role == Qt::DisplayRole && index.column() == kDateColumn) {
      if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel())) {
        // The file model accepts only its own indexes, so the proxy's index is mapped back first.
        // An invalid date falls through to the base class's text.
        const QDateTime when = files->lastModified(mapToSource(index));
        if (when.isValid())
          return QLocale(dateFormatLocale(currentInterfaceLocale())).toString(when, QLocale::ShortFormat);
      }
    }
    return QIdentityProxyModel::data(index, role);
  }
};

}  // namespace

void localizeFileDialog(QFileDialog* dialog) {
  // The dialog does not own its icon provider, so one static instance serves every dialog and
  // outlives them. The proxy model below is a child of its dialog and goes with it.
  static InterfaceFileIcons icons;
  dialog->setIconProvider(&icons);
  dialog->setProxyModel(new InterfaceDates(dialog));
}

void openFileDialog(QFileDialog* dialog, const QObject* receiver, std::function<void(std::optional<QString>)> answer) {
  localizeFileDialog(dialog);
  openDialog(dialog, receiver, [dialog, answer = std::move(answer)](int result) {
    if (!answer) return;
    const QStringList chosen = dialog->selectedFiles();
    // A cancelled dialog can still have a file selected, so the result code is checked as well as
    // the list.
    if (result != QDialog::Accepted || chosen.isEmpty() || chosen.first().isEmpty())
      answer(std::nullopt);
    else
      answer(chosen.first());
  });
}

void showConfirmDialog(const std::function<void()>& onConfirm, const QString& message, const QString& title) {
  AppDialogOptions o;
  o.title = title;
  o.message = message;
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("confirm"));
  o.secondAction = [](AppDialog* d) { d->closeWith(true); };
  AppDialog* dialog = openAppDialog(o);
  // The dialog is the context here, not the calling screen: onConfirm runs even if that screen has
  // gone, so whatever it captures must still be alive then.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, onConfirm] {
    // Cancel has no action and Escape rejects; both leave an invalid value, which toBool() reads
    // as false.
    if (dialog->value().toBool() && onConfirm) onConfirm();
  });
}

AppDialog* openErrorDialog(const std::optional<QString>& errorText) {
  auto* content = new QWidget();
  auto* v = new QVBoxLayout(content);
  v->setContentsMargins(0, 0, 0, 0);
  auto* sentence = new QLabel(translate(QStringLiteral("errorDialogSentence")), content);
  sentence->setAlignment(Qt::AlignCenter);
  sentence->setWordWrap(true);
  v->addWidget(sentence);
  if (errorText) {
    v->addSpacing(18);
    auto* detail = new QLabel(shortened(*errorText), content);
    detail->setObjectName(QStringLiteral("errorText"));
    detail->setAlignment(Qt::AlignCenter);
    detail->setWordWrap(true);
    QFont f = detail->font();
    f.setWeight(QFont::Bold);
    detail->setFont(f);
    v->addWidget(detail);
  }
  AppDialogOptions o;
  o.title = translate(QStringLiteral("oops"));
  o.content = content;
  o.firstLabel = translate(QStringLiteral("close"));
  // Escape is ignored, so the user leaves through the Close button.
  o.dismissible = false;
  // Nothing owns the content until AppDialog's constructor adopts it. With no root window
  // requireRoot throws before that, and the content has to be freed here.
  try {
    return openAppDialog(o);
  } catch (...) {
    delete content;
    throw;
  }
}

void showErrorDialog(const std::optional<QString>& errorText) { openErrorDialog(errorText); }

void closeDialogWithTrue(QWidget* widget) {
  if (AppDialog* d = dialogOf(widget)) d->closeWith(true);
}
void closeDialogWithFalse(QWidget* widget) {
  if (AppDialog* d = dialogOf(widget)) d->closeWith(false);
}
void closeDialog(QWidget* widget) {
  if (AppDialog* d = dialogOf(widget)) d->closeWith(QVariant());
}

ProgressDialog::ProgressDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("progressDialog"));
  setModal(true);
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* v = new QVBoxLayout(this);
  title_ = new QLabel(this);
  title_->setAlignment(Qt::AlignCenter);
  title_->setProperty("role", QStringLiteral("title"));
  // Hidden labels take no room in the layout; title and count appear once setTitle or setProgress
  // has text for them.
  title_->hide();
  v->addWidget(title_);
  bar_ = new QProgressBar(this);
  // A range of 0 to 0 is Qt's busy indicator, shown until setProgress gets a positive total.
  bar_->setRange(0, 0);
  bar_->setTextVisible(false);
  bar_->setMinimumWidth(kProgressBarWidth);
  v->addWidget(bar_, 0, Qt::AlignHCenter);
  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("progressCount"));
  count_->setAlignment(Qt::AlignCenter);
  count_->hide();
  v->addWidget(count_);
  auto* label = new QLabel(translate(QStringLiteral("pleaseWait")), this);
  label->setAlignment(Qt::AlignCenter);
  v->addWidget(label);
}

void ProgressDialog::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
}

void ProgressDialog::setProgress(qint64 done, qint64 total) {
  if (total <= 0) {
    bar_->setRange(0, 0);
    count_->hide();
    return;
  }
  // The bar counts in int; huge totals are scaled, the text stays exact.
  const qint64 scale = total > INT_MAX ? total / INT_MAX + 1 : 1;
  // A total of 5,000,000,000 gives a scale of 2 + 1 = 3 and a maximum of 1,666,666,666, which fits
  // an int. Adding 1 makes up for the rounded-down division.
  bar_->setRange(0, static_cast<int>(total / scale));
  // Clamped first because QProgressBar ignores values outside its range. Dividing by the same
  // scale keeps the proportion: 3,000,000,000 done becomes 1,000,000,000.
  bar_->setValue(static_cast<int>(std::clamp<qint64>(done, 0, total) / scale));
  count_->setText(countNumber(done) + QStringLiteral(" / ") + countNumber(total));
  count_->show();
}

void ProgressDialog::setCancelAction(const QString& label, std::function<void()> onCancel) {
  // The click handler reads this member when clicked, so a later call can replace the callback
  // without connecting again.
  onCancel_ = std::move(onCancel);
  if (!cancel_) {
    auto* button = AppButton::outlined(label, this);
    button->setObjectName(QStringLiteral("progressCancel"));
    button->setMinimumWidth(kProgressBarWidth / 2);
    layout()->addWidget(button);
    layout()->setAlignment(button, Qt::AlignHCenter);
    connect(button, &QAbstractButton::clicked, this, [this] {
      cancel_->setEnabled(false);
      // The member is emptied before the call, so the callback runs once, and it may itself call
      // setCancelAction without destroying the function being run.
      if (auto fn = std::exchange(onCancel_, {})) fn();
    });
    cancel_ = button;
  } else {
    // The cast holds because cancel_ is assigned only above, from AppButton::outlined. The button
    // is enabled again since an earlier click may have disabled it.
    static_cast<AppButton*>(cancel_)->setLabel(label);
    cancel_->setEnabled(true);
  }
}

int ProgressDialog::progressValue() const { return bar_->value(); }
int ProgressDialog::progressMaximum() const { return bar_->maximum(); }

// Calls done() directly because reject() does nothing in this class. Deletion waits for the event
// loop, after which a kept pointer is dead; runWithProgressDialog holds a QPointer for that
// reason.
void ProgressDialog::finish() {
  done(QDialog::Accepted);
  deleteLater();
}

// Unlike openAppDialog this sets no delete-on-close: the opener must call finish(), which both
// closes and deletes the dialog.
ProgressDialog* openProgressDialog() {
  auto* dialog = new ProgressDialog(requireRoot());
  dialog->open();
  return dialog;
}

// Returns the translated sentence, not a key, and writes nothing to the log, unlike
// errorMessageText.
QString errorMessageKey(const Error& error) {
  return translate(failureSentenceKey(error).value_or(QStringLiteral("somethingWentWrongTryLater")));
}

QString errorMessageText(const Error& error) {
  return failureSentence(error, "somethingWentWrongTryLater", QStringLiteral("Failure shown"));
}

QString translateOrDefault(const QString& key, const QString& fallback) {
  return translateWithRootContext(key, fallback);
}

QString stockShortageLine(const QString& productName, qint64 requested, qint64 available) {
  return QStringLiteral("• ") + productName + QStringLiteral("\n   ") + translate(QStringLiteral("stockRequested")) +
         colonAfterLabel() + QString::number(requested) + QStringLiteral("   ") +
         translate(QStringLiteral("stockAvailable")) + colonAfterLabel() + QString::number(available);
}

}  // namespace pos
