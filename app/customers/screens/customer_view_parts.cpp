#include "customers/screens/customer_view_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>
#include <limits>

#include "data/platform/channel_registry.h"
#include "shell/feedback/user_feedback.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "shell/theme/app_theme.h"
#include "shell/widgets/app_icons.h"
#include "shell/widgets/theme_access.h"

namespace pos {

QString balanceText(qint64 balance) {
  if (balance == 0) return translate(QStringLiteral("accountSettled"));
  // The magnitude of the smallest value does not fit; show the largest instead.
  const qint64 magnitude =
      balance > 0 ? balance
                  : (balance == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -balance);
  return translate(balance > 0 ? QStringLiteral("customerOwes") : QStringLiteral("customerCredit")) +
         colonAfterLabel() + formatMoney(magnitude);
}

namespace {
const ColorScheme& roles() { return activeTheme().scheme; }
QString lineColor() { return roles().surfaceContainerHighest.name(); }
}  // namespace

QColor balanceColor(qint64 balance) {
  if (balance > 0) return roles().error;
  if (balance < 0) return roles().success;
  return roles().onSurfaceVariant;
}

QFont rowTitleFont(const QFont& base) {
  QFont f = base;
  f.setWeight(QFont::Bold);
  return f;
}

QFont rowDetailFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(11);
  return f;
}

PaintedRowState paintRowCard(QPainter& p, const PaintedRowState& st, int spacing, int padH, int padV,
                             const QColor& line) {
  const QRect card = st.box.adjusted(0, 0, 0, -spacing);
  if (line.isValid()) {
    p.setPen(QPen(line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
  PaintedRowState inner = st;
  inner.content = card.adjusted(padH, padV, -padH, -padV);
  return inner;
}

QColor rowCardLine() { return withOpacity(roles().outline, 0.4); }

namespace {
// The 1-wide line between the panes, painted: a sheet of its own would restyle it alone.
class PaneDivider : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), roles().surfaceContainerHighest); }
};
}  // namespace

CustomersSplitPane::CustomersSplitPane(QWidget* parent)
    : QWidget(parent), main_(new QWidget(this)), second_(new QWidget(this)), divider_(new PaneDivider(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  divider_->setFixedWidth(1);
  row->addWidget(second_, 1);
  row->addWidget(divider_);
  row->addWidget(main_, 1);
  apply(width());
}

void CustomersSplitPane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  apply(event->size().width());
}

void CustomersSplitPane::apply(int width) {
  const bool split = width >= kSplitWidth;
  second_->setVisible(split);
  divider_->setVisible(split);
  if (split == split_) return;
  split_ = split;
  emit splitChanged(split);
}

CustomerActionChip::CustomerActionChip(char16_t glyph, const QString& label, const QColor& colour,
                                       std::function<void()> action, QWidget* parent)
    : QToolButton(parent) {
  setText(label);
  const QColor c = colour.isValid() ? colour : roles().primary;
  QIcon icon = appIcon(glyph, c, 20);
  icon.addPixmap(iconPixmap(glyph, 20, withOpacity(roles().onSurfaceVariant, 0.6)), QIcon::Disabled);
  setIcon(icon);
  setIconSize(QSize(20, 20));
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  // Whole labels: the row they sit in wraps instead.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setMinimumHeight(52);
  setEnabled(static_cast<bool>(action));
  setObjectName(QStringLiteral("customerChip"));
  setProperty("tone", c == roles().error ? QStringLiteral("error") : QString());
  if (action) connect(this, &QToolButton::clicked, this, [action] { action(); });
}

QString customerChipRules() {
  return QStringLiteral(
             "QToolButton#customerChip { border: 1px solid %2; border-radius: 10px; padding: 4px; color: %1; }"
             "QToolButton#customerChip[tone=\"error\"] { color: %4; }"
             "QToolButton#customerChip:disabled { color: %3; }")
      .arg(roles().primary.name(), lineColor(), withOpacity(roles().onSurfaceVariant, 0.6).name(QColor::HexArgb),
           roles().error.name());
}

Result<Unit> shareCustomerText(const QString& subject, const QString& title, const QString& text) {
  auto& channels = ChannelRegistry::instance();
  if (channels.hasChannel(QStringLiteral("share"))) {
    const auto r = channels.invoke(
        QStringLiteral("share"), QStringLiteral("shareText"),
        {{QStringLiteral("text"), text}, {QStringLiteral("subject"), subject}, {QStringLiteral("title"), title}});
    if (r.isFailure()) return Failure(r.error());
    if (r.data().toMap().value(QStringLiteral("textCopied")).toBool())
      showInfoSnackBar(translate(QStringLiteral("sharedTextCopied")));
    return Success();
  }
  if (auto* clipboard = QApplication::clipboard()) {
    clipboard->setText(text);
    showInfoSnackBar(translate(QStringLiteral("sharedTextCopied")));
    return Success();
  }
  return Failure(QStringLiteral("shareFailed"));
}

void openSmsLink(const QString& phone) {
  const QString p = phone.trimmed();
  if (p.isEmpty()) return;
  QUrl url;
  url.setScheme(QStringLiteral("sms"));
  url.setPath(p);
  QDesktopServices::openUrl(url);  // false when nothing can open it; nothing is shown then
}

QWidget* letterAvatar(const QString& name, int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  const QString t = name.trimmed();
  l->setText(t.isEmpty() ? QStringLiteral("?") : t.left(1).toUpper());
  l->setAlignment(Qt::AlignCenter);
  l->setFixedSize(size, size);
  l->setStyleSheet(
      QStringLiteral("background: %2; color: %3; border-radius: %1px; font-weight: 700;")
          .arg(size / 2)
          .arg(blend(roles().primary, roles().surfaceContainerLowest, 0.15).name(), roles().primary.name()));
  return l;
}

QWidget* cardFrame(QWidget* parent, const QColor& border) {
  auto* f = new QFrame(parent);
  f->setObjectName(QStringLiteral("customerCard"));
  f->setStyleSheet(QStringLiteral("QFrame#customerCard { border: 1px solid %1; border-radius: 12px; }")
                       .arg(border.isValid() ? border.name() : lineColor()));
  return f;
}

}  // namespace pos
