#pragma once
// The device log page: who deleted, changed a price or signed in on the
// computer and the phones, newest first, filtered by kind and (when more than
// one device wrote entries) by device. The holder loads; the page only shows
// its state. UI thread only.

#include <QDateTime>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

#include "users/device_log_repository.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pos {

class ChipButton;
class ChoiceDropdown;

struct DeviceLogScreenEnv {
  std::shared_ptr<DeviceLogRepository> repository;
  std::shared_ptr<SessionStore> sessionStore;
  // Calls reload (on receiver's thread) each time the app's data revision rises.
  std::function<void(QObject* receiver, std::function<void()> reload)> watchDataRevision;
  std::function<void()> back;
};

// The money text of a logged amount: numbers and number texts as money in the
// interface locale, anything else "-".
QString formatLogAmount(const QVariant& value);
// The sentence of one entry (translated, placeholders filled).
QString deviceLogEntryTitle(const DeviceLog& entry);
// Device, user (when logged) and local time "yyyy-MM-dd HH:mm", joined by " • ".
QString deviceLogEntrySubtitle(const DeviceLog& entry);

class DeviceLogScreen : public QWidget {
  Q_OBJECT
 public:
  explicit DeviceLogScreen(DeviceLogScreenEnv env, QWidget* parent = nullptr);
  ~DeviceLogScreen() override;

  DeviceLogController* controller() const { return controller_; }
  // Null while one device (or none) wrote entries.
  ChoiceDropdown* deviceDropdown() const { return devices_; }
  QList<ChipButton*> kindChips() const { return kinds_; }
  // Titles of the rows shown, top to bottom.
  QStringList rowTitles() const;
  // "loading", "error", "empty" or "list".
  QString view() const;
  void reload();

 private:
  void showState(const DeviceLogListState& state);
  void showDevices(const DeviceLogListState& state);
  void showEntries(const QList<DeviceLog>& entries);
  void dropDevices();

  DeviceLogScreenEnv env_;
  DeviceLogController* controller_ = nullptr;
  QList<ChipButton*> kinds_;
  QVBoxLayout* deviceSlot_ = nullptr;
  ChoiceDropdown* devices_ = nullptr;
  QList<DeviceLogDevice> shownDevices_;
  QStackedWidget* views_ = nullptr;
  QWidget* loading_ = nullptr;
  QWidget* errorView_ = nullptr;
  QLabel* errorText_ = nullptr;
  QWidget* empty_ = nullptr;
  QWidget* listPage_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<DeviceLog> shownEntries_;
  bool hasList_ = false;
};

}  // namespace pos
