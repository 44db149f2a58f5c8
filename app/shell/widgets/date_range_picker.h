#pragma once
// The one date-range picker of the program: a month calendar on which the
// first tap chooses the first day and the second tap the last day (a second
// day before the first swaps them; a third tap starts again), with the chosen
// range shown above it. Days before the first or after the last allowed date
// cannot be chosen. The dialog opens without waiting and reports through a
// callback, so no event loop is nested on the UI thread.
//
//   showDateRangePickerDialog(QDateTime(QDate(2000, 1, 1), {}), QDateTime::currentDateTime(),
//                             std::nullopt, [](std::optional<DayRange> r) { if (r) apply(*r); });

#include <QDate>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>

class QCalendarWidget;
class QLabel;

namespace pos {

class AppDialog;

// Two days, both inclusive, first <= last.
struct DayRange {
  QDate first;
  QDate last;
  bool operator==(const DayRange&) const = default;
};

class DateRangePicker : public QWidget {
  Q_OBJECT
 public:
  DateRangePicker(const QDate& firstAllowed, const QDate& lastAllowed, const std::optional<DayRange>& initial,
                  QWidget* parent = nullptr);
  // The range chosen so far; a single tap gives a one-day range.
  std::optional<DayRange> range() const;
  // Same as a tap on the day (tests and keyboard).
  void chooseDay(const QDate& day);
  QCalendarWidget* calendar() const { return calendar_; }
  // The text above the calendar ("From 01/03/2025 To 07/03/2025").
  QString rangeText() const;

 signals:
  void rangeChanged();

 private:
  void paintRange();
  QCalendarWidget* calendar_;
  QLabel* label_;
  QDate firstAllowed_, lastAllowed_;
  QDate start_, end_;  // end_ null while waiting for the second tap
  QDate painted1_, painted2_;
};

// Opens the picker in the shared dialog with "cancel" and "confirm". first and
// last bound the days that can be chosen (their local days); initial is shown
// selected. done runs once: with the range on confirm, with none when the
// dialog is dismissed. Returns the dialog (deleted when closed).
AppDialog* showDateRangePickerDialog(const QDateTime& first, const QDateTime& last,
                                     const std::optional<DayRange>& initial,
                                     std::function<void(std::optional<DayRange>)> done);

}  // namespace pos
