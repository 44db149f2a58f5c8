#include "sales/sale_flows.h"

#include "sales/number_texts.h"
#include "sales/sale_messages.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "users/permissions.h"

namespace pos {
namespace {

// Cleared on every way out, also when a step throws.
struct BusyGuard {
  bool& flag;
  explicit BusyGuard(bool& f) : flag(f) { flag = true; }
  ~BusyGuard() { flag = false; }
};

bool quickSaleBusy = false;
bool checkoutSaving = false;

}  // namespace

QString StockCheckFigures::detailText() const {
  QStringList lines;
  lines << translate(QStringLiteral("stock")) + colonAfterLabel() + QString::number(stock);
  if (reserved > 0)
    lines << translate(QStringLiteral("stockReservedInOtherCarts")) + colonAfterLabel() + QString::number(reserved);
  lines << translate(QStringLiteral("stockAvailable")) + colonAfterLabel() + QString::number(available());
  lines << translate(QStringLiteral("stockRequested")) + colonAfterLabel() + QString::number(requested);
  return lines.join(QLatin1Char('\n'));
}

QString StockCheckFigures::ownerTitle() const {
  return reserved < 1 ? translate(QStringLiteral("stockNotEnough"))
                      : translate(QStringLiteral("stockReservedInAnotherCart"));
}

QString StockCheckFigures::refusalFirstLine() const {
  return reserved < 1 ? translate(QStringLiteral("productOutOfStock"))
                      : translate(QStringLiteral("stockIsReservedInAnotherCart"));
}

QList<PriceIssue> checkReceivedAmount(qint64 total, qint64 received) {
  // received / 10 >= total is received >= 10 x total without overflow.
  if (total < 1 || received < 0 || received / 10 < total) return {};
  PriceIssue issue;
  issue.kind = PriceIssueKind::receivedTooHigh;
  issue.field = PriceField::receivedAmount;
  issue.value = received;
  issue.reference = total;
  return {issue};
}

bool checkStockForCart(SaleFlowUi& ui, SaleCartsController& carts, qint64 productId, const QString& productName,
                       qint64 requested, qint64 stock) {
  StockCheckFigures f{stock, carts.reservedInOtherCarts(productId), requested};
  if (f.enough()) return true;
  const auto lineId = carts.lineIdOfProduct(productId);
  if (lineId && carts.approvedOversellLines().contains(*lineId)) return true;
  if (ui.hasOwnerRights()) {
    const bool yes = ui.confirmSellAnyway(f.ownerTitle(), productName + QStringLiteral("\n\n") + f.detailText());
    if (!yes || !ui.stillShown()) return false;
    if (const auto id = carts.lineIdOfProduct(productId)) carts.approvedOversellLines().insert(*id);
    return true;
  }
  ui.showErrorBar(f.refusalFirstLine() + QLatin1Char('\n') + f.detailText());
  return false;
}

bool addProductUnitToCart(SaleFlowUi& ui, SaleCartsController& carts, const Product& picked, bool notify) {
  // A copy: the picker's tile that holds picked may be rebuilt while the stock question is open.
  const Product product = picked;
  if (!product.id) return false;
  const qint64 current = carts.activeQuantityOf(*product.id);
  const qint64 reserved = carts.reservedInOtherCarts(*product.id);
  if (!checkStockForCart(ui, carts, *product.id, product.name, current + 1, product.stock)) return false;
  if (!ui.stillShown()) return false;
  const bool hadLine = carts.lineIdOfProduct(*product.id).has_value();
  // Read again: the cart may have changed while a dialog was open.
  carts.addOrSetProductQuantity(product, carts.activeQuantityOf(*product.id) + 1);
  if (!hadLine && product.stock - reserved < current + 1) {
    if (const auto id = carts.lineIdOfProduct(*product.id)) carts.approvedOversellLines().insert(*id);
  }
  if (notify) ui.showInfoBar(translate(QStringLiteral("productAddedToCart")));
  return true;
}

ScanOutcome scanBarcodeToCart(SaleFlowUi& ui, SaleCartsController& carts, const QString& code) {
  const auto owner = carts.services().storeAccountId();
  if (!owner || !carts.services().findByBarcode) return ScanOutcome::ignored;
  const auto found = carts.services().findByBarcode(*owner, code);
  if (!ui.stillShown()) return ScanOutcome::ignored;
  if (found.isFailure()) {
    ui.showInfoBar(translate(QStringLiteral("failedToSearchProduct")));
    return ScanOutcome::lookupFailed;
  }
  if (!found.data()) {
    ui.showProductNotFound(code);
    return ScanOutcome::notFound;
  }
  return addProductUnitToCart(ui, carts, *found.data()) ? ScanOutcome::added : ScanOutcome::refused;
}

bool applyCartLineEdit(SaleFlowUi& ui, SaleCartsController& carts, const OrderedProduct& line, qint64 newQuantity,
                       qint64 newPrice) {
  if (newPrice != line.price) {
    const QList<PriceIssue> issues = checkSalePrice(line.purchasePrice, newPrice, line.retailPrice);
    if (!issues.isEmpty() && (!ui.confirmPriceIssues(issues, false) || !ui.stillShown())) return false;
  }
  if (newQuantity > line.quantity && !checkStockForCart(ui, carts, line.productId, line.name, newQuantity, line.stock))
    return false;
  carts.setLinePriceAndQuantity(line.productId, newPrice, newQuantity);
  return true;
}

QList<StockShortage> cartStockShortages(SaleCartsController& carts) {
  QList<StockShortage> out;
  const auto& lookup = carts.services().getProduct;
  if (!lookup) return out;
  for (const OrderedProduct& line : carts.activeCart().lines) {
    if (line.id && carts.approvedOversellLines().contains(*line.id)) continue;
    const auto product = lookup(line.productId);
    if (product.isFailure() || !product.data()) continue;
    if (product.data()->stock >= line.quantity) continue;
    out.append({line.name, line.quantity, qMax<qint64>(0, product.data()->stock)});
  }
  return out;
}

bool checkCartStockBeforeSale(SaleFlowUi& ui, SaleCartsController& carts) {
  const QList<StockShortage> shortages = cartStockShortages(carts);
  if (shortages.isEmpty()) return true;
  if (!ui.stillShown()) return false;
  QStringList blocks;
  for (const StockShortage& s : shortages) {
    blocks << QStringLiteral("\u2022 ") + s.productName + QStringLiteral("\n   ") +
                  translate(QStringLiteral("stockRequested")) + colonAfterLabel() + QString::number(s.requested) +
                  QStringLiteral("   ") + translate(QStringLiteral("stockAvailable")) + colonAfterLabel() +
                  QString::number(s.available);
  }
  const QString body = blocks.join(QLatin1Char('\n'));
  const QString title = translate(QStringLiteral("stockNotEnoughForSale"));
  if (ui.hasOwnerRights()) {
    const bool yes = ui.confirmSellAnyway(title, body);
    if (yes) {
      for (const OrderedProduct& line : carts.activeCart().lines) {
        if (line.id) carts.approvedOversellLines().insert(*line.id);
      }
    }
    return yes;
  }
  ui.showNotice(title, body + QStringLiteral("\n\n") + translate(QStringLiteral("stockAskOwnerHint")));
  return false;
}

bool showCartPricesChanged(SaleFlowUi& ui, const QList<CartPriceChange>& changes) {
  if (changes.isEmpty()) return true;
  if (!ui.stillShown()) return false;
  const QString arrow =
      currentInterfaceLocale().language() == QLocale::Arabic ? QStringLiteral("\u2190") : QStringLiteral("\u2192");
  QStringList blocks;
  for (const CartPriceChange& c : changes) {
    blocks << QStringLiteral("\u2022 ") + c.productName + QStringLiteral("\n   ") + formatMoney(c.oldPrice) +
                  QStringLiteral("  ") + arrow + QStringLiteral("  ") + formatMoney(c.newPrice);
  }
  ui.showNotice(
      translate(QStringLiteral("cartPricesChanged")),
      blocks.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + translate(QStringLiteral("cartPricesChangedHint")));
  return false;
}

void completeQuickCashSale(SaleFlowUi& ui, SaleCartsController& carts) {
  if (quickSaleBusy) return;
  if (carts.activeCart().lines.isEmpty()) return;
  const bool allowed = requirePermission(carts.services().currentSession(), LocalPermission::sell,
                                         [&](const QString& key) { ui.showErrorBar(translate(key)); });
  if (!allowed) return;
  BusyGuard busy(quickSaleBusy);
  if (!showCartPricesChanged(ui, carts.refreshPrices(true)) || !ui.stillShown()) return;
  if (!checkCartStockBeforeSale(ui, carts) || !ui.stillShown()) return;
  std::optional<Result<qint64>> saved;
  ui.runWithProgress([&] { saved = carts.quickCashSale(); });
  if (!saved || saved->isFailure()) {
    ui.showErrorDialog(saved ? saleFailureText(saved->error()) : translate(QStringLiteral("failed")));
    return;
  }
  const QString number = carts.lastSavedSale() ? transactionDisplayNumber(*carts.lastSavedSale()) : QString();
  carts.clearActiveCart();
  QString text = translate(QStringLiteral("saleDone"));
  if (!number.isEmpty()) text += QStringLiteral("  ") + isolatedLeftToRight(number);
  ui.showInfoBar(text);
}

bool completeCheckoutSale(SaleFlowUi& ui, SaleCartsController& carts,
                          const std::function<void(const Transaction&)>& afterSave) {
  if (checkoutSaving) return false;
  BusyGuard busy(checkoutSaving);
  const QList<PriceIssue> issues = checkReceivedAmount(carts.activeCartTotal(), carts.activeCart().receivedAmount);
  if (!issues.isEmpty() && (!ui.confirmPriceIssues(issues, true) || !ui.stillShown())) return false;
  if (!showCartPricesChanged(ui, carts.refreshPrices(true))) return false;
  if (!checkCartStockBeforeSale(ui, carts) || !ui.stillShown()) return false;
  std::optional<Result<qint64>> saved;
  ui.runWithProgress([&] { saved = carts.saveActiveCartAsSale(); });
  if (!saved || saved->isFailure()) {
    if (ui.stillShown())
      ui.showErrorDialog(saved ? saleFailureText(saved->error()) : translate(QStringLiteral("failed")));
    return false;
  }
  if (!carts.lastSavedSale()) {
    if (ui.stillShown()) ui.showErrorDialog(translate(QStringLiteral("transactionDataMissing")));
    return true;
  }
  const Transaction sale = *carts.lastSavedSale();
  carts.clearActiveCart();
  if (afterSave)
    afterSave(sale);
  else
    ui.showInfoBar(translate(QStringLiteral("saleDone")));
  return true;
}

}  // namespace pos
