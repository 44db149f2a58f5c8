#pragma once
// What the inventory screens need of the rest of the program: the state
// holders' ports, the session, navigation, message bars, dialogs, the
// store's categories, the camera scanner and printing. The wiring fills it
// from the app scope; tests give their own. UI thread only.

#include <QList>
#include <QPair>
#include <QString>
#include <functional>
#include <optional>

#include "inventory/inventory_notifiers.h"
#include "users/session_state.h"

class QObject;
class QWidget;

namespace pos {

struct InventoryScreenEnv {
  InventoryPorts ports;
  std::function<SessionState()> session;
  std::function<void(const QString&)> push;
  std::function<void()> back;
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  // Calls onChange, while receiver lives, after rows from elsewhere (the
  // computer or a linked device) changed the store.
  std::function<void(QObject* receiver, std::function<void()> onChange)> watchData;
  // The store's categories (id, name) in the categories state's order, and
  // the request to load them when there are none yet.
  std::function<QList<QPair<qint64, QString>>()> categories;
  std::function<void()> loadCategories;
  // The camera scanner: the code read, or none when closed without one.
  std::function<void(QWidget* parent, std::function<void(std::optional<QString> code)> answer)> scanBarcode;
  // Prints the count as the ESC/POS receipt or the A4 document; answers
  // through done(ok, message) with a translated message (empty on A4 success).
  std::function<void(const InventoryCount&, const CountReview&, bool a4,
                     std::function<void(bool ok, const QString& message)> done)>
      print;

  bool isOwner() const { return session && session().isOwner(); }
  bool canCountInventory() const { return session && session().hasPermission(LocalPermission::countInventory); }
};

}  // namespace pos
