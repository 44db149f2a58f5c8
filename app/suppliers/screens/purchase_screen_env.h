#pragma once
// What the supplier and purchase screens are given by the composition root:
// the suppliers services of the scope, the session, navigation, message bars
// and dialogs, the price guard, printing and sharing. Tests fill it with
// fakes; the wiring fills it from the running program.

#include <QByteArray>
#include <QDate>
#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

#include "catalog/price_guard.h"
#include "catalog/screens/catalog_scope.h"
#include "data/entities/purchase.h"
#include "data/result.h"
#include "shell/widgets/purchase_rows.h"
#include "suppliers/purchase_list.h"

Q_DECLARE_METATYPE(pos::Purchase)

class QDialog;
class QWidget;

namespace pos {

// The list's first rows as the screen shows them: searchable (the totals
// left empty) and their row texts made, position for position.
struct PurchaseFirstPage {
  PurchaseListIndex index;
  QList<PurchaseRowData> rows;
};

struct SalesServices;
struct SuppliersServices;

struct PurchaseScreenEnv {
  SuppliersServices* services = nullptr;
  CatalogScreenEnv catalog;  // the product picker's

  std::function<std::optional<QString>()> ownerId;
  std::function<bool()> isOwner;

  // Navigation: replace the stack, push a location (with its extra), close the top.
  std::function<void(const QString&)> go;
  std::function<void(const QString&, const QVariant&)> push;
  std::function<void()> pop;

  // Message bars and the error dialog (texts already translated).
  std::function<void(const QString&)> info;
  std::function<void(const QString&)> error;
  std::function<void(const QString&)> errorDialog;
  // Opens a dialog without waiting (tests answer it instead).
  std::function<void(QDialog*)> openDialog;
  // The price guard, opened without waiting: answer(true) to go on (no
  // issue, or confirmed by the owner).
  std::function<void(const QList<PriceIssue>&, std::function<void(bool goOn)> answer)> priceGuard;
  // Runs a short save under the "Please wait" dialog.
  std::function<void(const std::function<void()>&)> withProgress;
  // The camera scan, answering when closed; none when cancelled.
  std::function<void(std::function<void(std::optional<QString> code)> answer)> askBarcode;
  // The till's code lookups (off the UI thread, answered in the order
  // scanned); they outlive the screens. None: the catalog's, in place.
  const SalesServices* codeLookups = nullptr;
  // After stock changed: the product views reload.
  std::function<void()> refreshStockViews;
  // Reads the account's purchases (payments left out) and prepares their
  // search texts off the UI thread, and answers on it later while receiver
  // lives (the totals left empty); empty: read in place. `previous`, the list
  // held until now, is let go of there too.
  std::function<void(QObject* receiver, const QString& ownerId, PurchaseListIndex previous,
                     std::function<void(Result<PurchaseListIndex>)> done)>
      loadAllPurchases;
  // Reads the list's first `limit` rows and prepares them off the UI thread,
  // and answers on it later while receiver lives; empty: read in place.
  std::function<void(QObject* receiver, const QString& ownerId, int limit,
                     std::function<void(Result<PurchaseFirstPage>)> done)>
      loadFirstPage;
  // Sums the list's totals over the account's whole history off the UI
  // thread and answers on it later while receiver lives; empty: read in place.
  std::function<void(QObject* receiver, const QString& ownerId, const QDate& today,
                     std::function<void(Result<PurchaseListTotals>)> done)>
      loadListTotals;
  // Calls onChange whenever data from other devices was applied, while receiver lives.
  std::function<void(QObject* receiver, std::function<void()> onChange)> watchData;

  // The store's name and logo of the on-screen note.
  std::function<QString()> storeName;
  std::function<QByteArray()> storeLogo;
  // Printing: done gets the failure text, or none.
  std::function<void(const Purchase&, std::function<void(std::optional<QString>)> done)> printThermal;
  std::function<Result<Unit>(const Purchase&)> printA4;
  // Sharing a picture, a plain text, and opening a link ("tel:").
  std::function<Result<Unit>(QWidget& view, const QString& fileName, const QString& title, const QString& text)>
      shareImage;
  std::function<Result<Unit>(const QString& subject, const QString& title, const QString& text)> shareText;
  std::function<void(const QUrl&)> openUrl;

  void show(QDialog* dialog) const;
};

}  // namespace pos
