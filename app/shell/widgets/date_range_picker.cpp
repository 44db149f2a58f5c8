/*
 * Keeps a start and an end day and turns calendar clicks into a day range that can be shown and
 * read. Each accepted day goes through chooseDay, which updates the two days, has paintRange
 * redraw the marks and the text, and only then emits rangeChanged. An end day that is null means
 * that a second tap is still awaited. The dialog function wraps the picker, carries the range out
 * as the dialog's value and hands it to the callback when the dialog finishes.
 */
#include "shell/widgets/date_range_picker.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QTextCharFormat>
#include <QVBoxLayout>
#include <algorithm>

#include "shell/feedback/user_feedback.h"
#include "shell/i18n/translate.h"
#include "shell/widgets/theme_access.h"

namespace pos {

namespace {

QString dayText(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

}  // namespace

DateRangePicker::DateRangePicker(const QDate& firstAllowed, const QDate& lastAllowed,
                                 const std::optional<DayRange>& initial, QWidget* parent)
    : QWidget(parent), firstAllowed_(firstAllowed), lastAllowed_(lastAllowed) {
  setObjectName(QStringLiteral("dateRangePicker"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  label_ = new QLabel(this);
  label_->setObjectName(QStringLiteral("dateRangeText"));
  label_->setAlignment(Qt::AlignCenter);
  QFont f = label_->font();
  f.setBold(true);
  label_->setFont(f);
  v->addWidget(label_);
  calendar_ = new QCalendarWidget(this);
  calendar_->setDateRange(firstAllowed_, lastAllowed_);
  calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar_->setGridVisible(false);
  v->addWidget(calendar_);
  // A given range is pulled inside the allowed days, so with 5 to 20 March allowed, 1 to 10 March
  // becomes 5 to 10 March. Since end_ is set even for a single day, the next tap starts a new
  // range. std::clamp needs firstAllowed_ to be no later than lastAllowed_.
  if (initial && initial->first.isValid()) {
    start_ = std::clamp(initial->first, firstAllowed_, lastAllowed_);
    end_ = std::clamp(initial->last.isValid() ? initial->last : initial->first, firstAllowed_, lastAllowed_);
    if (end_ < start_) std::swap(start_, end_);
    calendar_->setSelectedDate(end_);
  } else {
    calendar_->setSelectedDate(std::clamp(QDate::currentDate(), firstAllowed_, lastAllowed_));
  }
  connect(calendar_, &QCalendarWidget::clicked, this, &DateRangePicker::chooseDay);
  paintRange();
}

std::optional<DayRange> DateRangePicker::range() const {
  if (!start_.isValid()) return std::nullopt;
  // After one tap end_ is still null, so the start day stands for both ends.
  return DayRange{start_, end_.isValid() ? end_ : start_};
}

void DateRangePicker::chooseDay(const QDate& day) {
  if (!day.isValid() || day < firstAllowed_ || day > lastAllowed_) return;
  // A tap starts afresh when nothing is chosen or when the range is complete. Taps on 10, 5 and 20
  // give 10 alone, then 5 to 10, then 20 alone.
  if (!start_.isValid() || end_.isValid()) {
    start_ = day;
    end_ = QDate();
  } else {
    end_ = day;
    if (end_ < start_) std::swap(start_, end_);
  }
  paintRange();
  emit rangeChanged();
}

QString DateRangePicker::rangeText() const { return label_->text(); }

void DateRangePicker::paintRange() {
  // Clear the days painted before, then mark the range.
  if (painted1_.isValid()) {
    // The marks live in the calendar by date, so they must be taken off using the remembered days:
    // start_ and end_ already hold the new choice here.
    for (QDate d = painted1_; d <= painted2_; d = d.addDays(1)) calendar_->setDateTextFormat(d, QTextCharFormat());
  }
  const auto r = range();
  if (!r) {
    label_->setText(QStringLiteral("—"));
    // Null days tell the next call that there is nothing to clear.
    painted1_ = painted2_ = QDate();
    return;
  }
  const ColorScheme& scheme = schemeOf(this);
  QTextCharFormat inside;
  inside.setBackground(withOpacity(scheme.primary, 0.18));
  QTextCharFormat edge;
  edge.setBackground(scheme.primary);
  edge.setForeground(scheme.onPrimary);
  edge.setFontWeight(QFont::Bold);
  for (QDate d = r->first; d <= r->last; d = d.addDays(1))
    calendar_->setDateTextFormat(d, (d == r->first || d == r->last) ? edge : inside);
  painted1_ = r->first;
  painted2_ = r->last;
  const QString first = dayText(r->first);
  const QString last = dayText(r->last);
  if (first == last)
    label_->setText(first);
  else
    label_->setText(translate(QStringLiteral("statsFrom")) + QLatin1Char(' ') + first + QLatin1Char(' ') +
                    translate(QStringLiteral("statsTo")) + QLatin1Char(' ') + last);
}

AppDialog* showDateRangePickerDialog(const QDateTime& first, const QDateTime& last,
                                     const std::optional<DayRange>& initial,
                                     std::function<void(std::optional<DayRange>)> done) {
  auto* picker = new DateRangePicker(first.date(), last.date(), initial);
  AppDialogOptions o;
  o.content = picker;
  o.firstLabel = translate(QStringLiteral("cancel"));
  o.secondLabel = translate(QStringLiteral("confirm"));
  o.secondBackground = activeTheme().scheme.primary;
  o.secondForeground = activeTheme().scheme.onPrimary;
  o.secondAction = [picker](AppDialog* d) {
    const auto r = picker->range();
    // Returning without closeWith is what keeps the dialog open.
    if (!r) return;  // nothing chosen yet: stay open
    d->closeWith(QVariant::fromValue(QList<QDate>{r->first, r->last}));
  };
  AppDialog* dialog = openAppDialog(o);
  // Confirming and dismissing both end here. Only confirm stores two days, so a list of another
  // size is reported as no range.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done = std::move(done)](int) {
    const QList<QDate> days = dialog->value().value<QList<QDate>>();
    if (!done) return;
    if (days.size() == 2)
      done(DayRange{days[0], days[1]});
    else
      done(std::nullopt);
  });
  return dialog;
}

}  // namespace pos
