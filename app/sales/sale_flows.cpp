/*
 * Each flow here runs a request through a chain of checks that pass, refuse with a message, or ask
 * a question through SaleFlowUi and go on in its callback. The callbacks hold plain pointers to
 * the ui and the carts, so both must outlive an open question, and state that may have changed
 * meanwhile is tested again when the answer comes. The carts' approvedOversellLines is shared: a
 * confirmed oversell adds line ids to it, and later stock checks skip those lines. While a sale is
 * being written, added units and scans are queued in the controller and run again from the start.
 * Both ways of selling refresh prices first, then check stock, then write.
 */
#include "sales/sale_flows.h"

#include "sales/number_texts.h"
#include "sales/sale_messages.h"
#include "shell/format/date_money_text.h"
#include "shell/i18n/label_colon.h"
#include "shell/i18n/translate.h"
#include "users/permissions.h"

namespace pos {
namespace {

void answerWith(const FlowAnswer& answer, bool ok) {
  if (answer) answer(ok);
}

// The carts are held while a sale is written: what is scanned then is added
// after its answer, as if it came then. Past the bound it is refused aloud.
void keepUntilSaleAnswered(SaleFlowUi& ui, SaleCartsController& carts, std::function<void()> add,
                           const FlowAnswer& answer) {
  // True means the add was taken into the queue, and the add then gives the answer itself.
  // Answering here as well would report one scan twice, so this function answers in the refused
  // case alone.
  if (carts.keepUntilSaleAnswered(ui.answerContext(), std::move(add))) return;
  ui.showErrorBar(translate(QStringLiteral("tooManyScansWhileSaving")));
  answerWith(answer, false);
}

void keepProductUntilSaleAnswered(SaleFlowUi& ui, SaleCartsController& carts, const Product& product, bool notify,
                                  const FlowAnswer& answer) {
  SaleFlowUi* u = &ui;
  SaleCartsController* c = &carts;
  keepUntilSaleAnswered(
      ui, carts,
      [u, c, product, notify, answer] {
        // The sale has just taken stock: the check reads the product again.
        Product fresh = product;
        // With no lookup, a failed read or a product no longer found, the copy taken at the time
        // of the scan is used, so the unit still goes through the stock check. Dereferencing
        // product.id relies on addProductUnitToCart having tested it before it came here.
        if (c->services().getProduct) {
          const auto read = c->services().getProduct(*product.id);
          if (read.isSuccess() && read.data()) fresh = *read.data();
        }
        addProductUnitToCart(*u, *c, fresh, notify, answer);
      },
      answer);
}

// The sale's failure, and where the items scanned meanwhile went.
QString saleFailureDialogText(const SaleCartsController& carts, const Error& error) {
  QString text = saleFailureText(error);
  // The hint is added when at least one add is still queued at the time the failure is shown.
  if (carts.keptAdds() > 0) text += QStringLiteral("\n\n") + translate(QStringLiteral("keptScansInNewCart"));
  return text;
}

}  // namespace

QString StockCheckFigures::detailText() const {
  QStringList lines;
  lines << translate(QStringLiteral("stock")) + colonAfterLabel() + QString::number(stock);
  // Without a reservation this line is left out, since available then follows from stock alone.
  if (reserved > 0)
    lines << translate(QStringLiteral("stockReservedInOtherCarts")) + colonAfterLabel() + QString::number(reserved);
  lines << translate(QStringLiteral("stockAvailable")) + colonAfterLabel() + QString::number(available());
  lines << translate(QStringLiteral("stockRequested")) + colonAfterLabel() + QString::number(requested);
  return lines.join(QLatin1Char('\n'));
}

QString StockCheckFigures::ownerTitle() const {
  // The title names the cause: with nothing reserved elsewhere the stock itself is short,
  // otherwise other open carts hold part of it.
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
  // With a total of 250, received 2500 gives 2500 / 10 = 250, which is not below the total, so the
  // issue is raised; 2499 gives 249 and was let through above.
  PriceIssue issue;
  issue.kind = PriceIssueKind::receivedTooHigh;
  issue.field = PriceField::receivedAmount;
  issue.value = received;
  issue.reference = total;
  return {issue};
}

void checkStockForCart(SaleFlowUi& ui, SaleCartsController& carts, qint64 productId, const QString& productName,
                       qint64 requested, qint64 stock, FlowAnswer answer) {
  // The requested figure is the whole quantity the active cart would hold, not the increase. With
  // stock 5, 3 reserved elsewhere and 3 requested, 2 are left and the check fails.
  StockCheckFigures f{stock, carts.reservedInOtherCarts(productId), requested};
  if (f.enough()) return answerWith(answer, true);
  const auto lineId = carts.lineIdOfProduct(productId);
  // An approval belongs to a cart line, so once given it covers later increases of that line
  // without a new question. A product with no line yet cannot have one.
  if (lineId && carts.approvedOversellLines().contains(*lineId)) return answerWith(answer, true);
  if (ui.hasOwnerRights()) {
    SaleFlowUi* u = &ui;
    SaleCartsController* c = &carts;
    ui.confirmSellAnyway(f.ownerTitle(), productName + QStringLiteral("\n\n") + f.detailText(),
                         [u, c, productId, answer](bool yes) {
                           if (!yes || !u->stillShown()) return answerWith(answer, false);
                           // A product being added for the first time has no line to mark yet;
                           // addProductUnitToCart records the approval once the line exists.
                           if (const auto id = c->lineIdOfProduct(productId)) c->approvedOversellLines().insert(*id);
                           answerWith(answer, true);
                         });
    return;
  }
  // Without owner rights there is no question to answer, so the refusal is final and the figures
  // explain it.
  ui.showErrorBar(f.refusalFirstLine() + QLatin1Char('\n') + f.detailText());
  answerWith(answer, false);
}

void addProductUnitToCart(SaleFlowUi& ui, SaleCartsController& carts, const Product& picked, bool notify,
                          FlowAnswer answer) {
  // A copy: the picker's tile that holds picked may be rebuilt while the stock question is open.
  const Product product = picked;
  if (!product.id) return answerWith(answer, false);
  // Tested before any quantity is read: the queued add calls this function again, so its figures
  // come from the cart as it is after the sale's answer.
  if (carts.salePending()) return keepProductUntilSaleAnswered(ui, carts, product, notify, answer);
  const qint64 current = carts.activeQuantityOf(*product.id);
  const qint64 reserved = carts.reservedInOtherCarts(*product.id);
  // Empty when one more unit would pass 64 bits. The same test is repeated in the callback,
  // because the quantity may have grown by then.
  const std::optional<qint64> wanted = checkedSum(current, 1);
  if (!wanted) {
    ui.showErrorBar(translate(QStringLiteral("valueTooLarge")));
    return answerWith(answer, false);
  }
  SaleFlowUi* u = &ui;
  SaleCartsController* c = &carts;
  checkStockForCart(ui, carts, *product.id, product.name, *wanted, product.stock,
                    [u, c, product, wanted, reserved, notify, answer](bool ok) {
                      // This runs at once when the stock suffices or the line is approved, and
                      // otherwise after the dialog, so nothing read before the call can be taken
                      // as current.
                      if (!ok || !u->stillShown()) return answerWith(answer, false);
                      // A sale started while the question was open.
                      if (c->salePending()) return keepProductUntilSaleAnswered(*u, *c, product, notify, answer);
                      // Must be read before the add, because afterwards a line is found whether or
                      // not there was one.
                      const bool hadLine = c->lineIdOfProduct(*product.id).has_value();
                      // Read again: the cart may have changed while a dialog was open.
                      const std::optional<qint64> next = checkedSum(c->activeQuantityOf(*product.id), 1);
                      if (!next) {
                        u->showErrorBar(translate(QStringLiteral("valueTooLarge")));
                        return answerWith(answer, false);
                      }
                      c->addOrSetProductQuantity(product, *next);
                      // The figures are those the question was asked with, so a yes despite too
                      // little stock can only be the owner's approval. With stock 0 and 1 wanted,
                      // enough() is false, and the new line is marked here because
                      // checkStockForCart had no line id to store. An existing line was already
                      // marked there.
                      if (!hadLine && !StockCheckFigures{product.stock, reserved, *wanted}.enough()) {
                        if (const auto id = c->lineIdOfProduct(*product.id)) c->approvedOversellLines().insert(*id);
                      }
                      if (notify) u->showInfoBar(translate(QStringLiteral("productAddedToCart")));
                      answerWith(answer, true);
                    });
}

void scanBarcodeToCart(SaleFlowUi& ui, SaleCartsController& carts, const QString& code) {
  const auto owner = carts.services().storeAccountId();
  // Without a store account or a barcode lookup the scan ends silently.
  if (!owner || !carts.services().findByBarcode) return;
  // Looked up after the answer: an unknown code is offered then, in its turn.
  if (carts.salePending()) {
    SaleFlowUi* u = &ui;
    SaleCartsController* c = &carts;
    // The whole scan is queued, lookup included, so the code is matched against the products as
    // they are after the sale. The empty answer is accepted by answerWith, which calls nothing
    // then.
    return keepUntilSaleAnswered(ui, carts, [u, c, code] { scanBarcodeToCart(*u, *c, code); }, {});
  }
  addScannedProduct(ui, carts, code, carts.services().findByBarcode(*owner, code));
}

void addScannedProduct(SaleFlowUi& ui, SaleCartsController& carts, const QString& code,
                       const Result<std::optional<Product>>& found, FlowAnswer answer) {
  if (!ui.stillShown()) return answerWith(answer, false);
  // A failed lookup says nothing about whether the product exists, so it must not lead to the
  // offer to create one. That offer is for a lookup that succeeded and found no product.
  if (found.isFailure()) {
    ui.showInfoBar(translate(QStringLiteral("failedToSearchProduct")));
    return answerWith(answer, false);
  }
  // Needs no test for a pending sale, since addProductUnitToCart queues the unit itself.
  if (found.data()) return addProductUnitToCart(ui, carts, *found.data(), true, std::move(answer));
  // An unknown code is offered after the sale's answer, in its turn.
  if (carts.salePending()) {
    SaleFlowUi* u = &ui;
    // The answer is handed over twice but used once: by the queued step if it is accepted, or by
    // keepUntilSaleAnswered if the queue is full.
    return keepUntilSaleAnswered(
        ui, carts,
        [u, code, answer] {
          u->showProductNotFound(code);
          // False although the offer was shown, because no unit entered the cart.
          answerWith(answer, false);
        },
        answer);
  }
  ui.showProductNotFound(code);
  answerWith(answer, false);
}

// The guards run in a fixed order: the new total must fit, then a changed price is judged, then a
// larger quantity is checked against stock. The line is changed after all of them, so a refusal at
// any step leaves it as it was.
void applyCartLineEdit(SaleFlowUi& ui, SaleCartsController& carts, const OrderedProduct& line, qint64 newQuantity,
                       qint64 newPrice, FlowAnswer answer) {
  // A line whose total, or the cart's, would leave 64 bits never enters the cart.
  if (!carts.activeCartTotalWith(line.productId, newPrice, newQuantity)) {
    ui.showErrorBar(translate(QStringLiteral("valueTooLarge")));
    return answerWith(answer, false);
  }
  SaleFlowUi* u = &ui;
  SaleCartsController* c = &carts;
  // The steps capture the line and the new values by copy, because they may run from a dialog's
  // answer after this function has returned.
  auto checkStock = [u, c, line, newQuantity, newPrice, answer] {
    auto apply = [c, line, newQuantity, newPrice, answer](bool ok) {
      if (!ok) return answerWith(answer, false);
      c->setLinePriceAndQuantity(line.productId, newPrice, newQuantity);
      answerWith(answer, true);
    };
    // Keeping or lowering the quantity skips the stock check, so a line already beyond stock can
    // still be reduced: 5 down to 4 passes even with 3 in stock.
    if (newQuantity > line.quantity)
      checkStockForCart(*u, *c, line.productId, line.name, newQuantity, line.stock, apply);
    else
      apply(true);
  };
  // An unchanged price is not judged again, so a line with an unusual price can still have its
  // quantity edited without a question.
  const QList<PriceIssue> issues =
      newPrice != line.price ? checkSalePrice(line.purchasePrice, newPrice, line.retailPrice) : QList<PriceIssue>();
  if (issues.isEmpty()) return checkStock();
  // The false means that not just any user may confirm these price issues, unlike the received
  // amount at checkout, which passes true.
  ui.confirmPriceIssues(issues, false, [u, checkStock, answer](bool goOn) {
    if (!goOn || !u->stillShown()) return answerWith(answer, false);
    checkStock();
  });
}

QList<StockShortage> cartStockShortages(SaleCartsController& carts) {
  QList<StockShortage> out;
  const auto& lookup = carts.services().getProduct;
  // An empty list reads as no shortage, so without a product lookup the sale is not held up by
  // this check.
  if (!lookup) return out;
  for (const OrderedProduct& line : carts.activeCart().lines) {
    if (line.id && carts.approvedOversellLines().contains(*line.id)) continue;
    const auto product = lookup(line.productId);
    if (product.isFailure() || !product.data()) continue;
    // Compares with the stored stock alone. Units reserved in other carts do not count here,
    // unlike in checkStockForCart.
    if (product.data()->stock >= line.quantity) continue;
    out.append({line.name, line.quantity, qMax<qint64>(0, product.data()->stock)});
  }
  return out;
}

void checkCartStockBeforeSale(SaleFlowUi& ui, SaleCartsController& carts, FlowAnswer answer) {
  // The stock is read again at the moment of sale, since it may have changed after the lines were
  // added.
  const QList<StockShortage> shortages = cartStockShortages(carts);
  if (shortages.isEmpty()) return answerWith(answer, true);
  if (!ui.stillShown()) return answerWith(answer, false);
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
    SaleCartsController* c = &carts;
    ui.confirmSellAnyway(title, body, [c, answer](bool yes) {
      // The yes covers each line with an id in the cart active at that moment, not just the short
      // ones, so cartStockShortages skips them if the sale is tried again. A no leaves the
      // approvals untouched.
      if (yes) {
        for (const OrderedProduct& line : c->activeCart().lines) {
          if (line.id) c->approvedOversellLines().insert(*line.id);
        }
      }
      answerWith(answer, yes);
    });
    return;
  }
  ui.showNotice(title, body + QStringLiteral("\n\n") + translate(QStringLiteral("stockAskOwnerHint")));
  answerWith(answer, false);
}

bool showCartPricesChanged(SaleFlowUi& ui, const QList<CartPriceChange>& changes) {
  // Both selling flows stop on false, so a sale goes on only after a refresh that found no price
  // change. Once the notice has been read, the seller has to start the sale again.
  if (changes.isEmpty()) return true;
  if (!ui.stillShown()) return false;
  // The arrow points from the old price to the new one in reading direction, which is leftwards in
  // Arabic.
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

bool cartFiguresFit(SaleFlowUi& ui, SaleCartsController& carts) {
  // Total and quantity are tested apart because either can overflow alone: many units at price 0
  // have a small total but a huge count.
  if (carts.activeCartTotal() && carts.activeCartQuantity()) return true;
  if (ui.stillShown()) ui.showErrorBar(translate(QStringLiteral("valueTooLarge")));
  return false;
}

void completeQuickCashSale(SaleFlowUi& ui, SaleCartsController& carts) {
  // A second F10 while the first sale is being written sells nothing.
  if (carts.salePending() || carts.activeCart().lines.isEmpty()) return;
  if (!cartFiguresFit(ui, carts)) return;
  // The callback captures by reference, so it is meant to run during this call; it receives a
  // translation key, not finished text.
  const bool allowed = requirePermission(carts.services().currentSession(), LocalPermission::sell,
                                         [&](const QString& key) { ui.showErrorBar(translate(key)); });
  if (!allowed) return;
  if (!showCartPricesChanged(ui, carts.refreshPrices(true)) || !ui.stillShown()) return;
  SaleFlowUi* u = &ui;
  SaleCartsController* c = &carts;
  checkCartStockBeforeSale(ui, carts, [u, c](bool ok) {
    // The cart may have been sold or emptied while the question was open.
    if (!ok || !u->stillShown() || c->activeCart().lines.isEmpty() || c->salePending()) return;
    c->quickCashSaleLater(u->answerContext(), [u, c](Result<qint64> saved) {
      if (saved.isFailure()) {
        u->showErrorDialog(saleFailureDialogText(*c, saved.error()));
        return;
      }
      // The sale is already stored here, so without a sale record or a number the message simply
      // leaves the number out.
      const QString number = c->lastSavedSale() ? transactionDisplayNumber(*c->lastSavedSale()) : QString();
      QString text = translate(QStringLiteral("saleDone"));
      // Isolated so that the number keeps its left-to-right order inside an Arabic sentence.
      if (!number.isEmpty()) text += QStringLiteral("  ") + isolatedLeftToRight(number);
      u->showInfoBar(text);
    });
  });
}

// The steps are defined from last to first, save and then checkPricesAndStock, because each
// captures the one that follows it. Control starts at the total below and runs through the
// received amount, prices and stock to the save.
void completeCheckoutSale(SaleFlowUi& ui, SaleCartsController& carts,
                          const std::function<void(const Transaction&)>& afterSave, FlowAnswer answer) {
  SaleFlowUi* u = &ui;
  SaleCartsController* c = &carts;
  auto save = [u, c, afterSave, answer](bool ok) {
    // Refuses a second save while one is being written, which would sell the cart twice.
    if (!ok || !u->stillShown() || c->salePending()) return answerWith(answer, false);
    c->saveActiveCartAsSaleLater(u->answerContext(), [u, c, afterSave, answer](Result<qint64> saved) {
      if (saved.isFailure()) {
        if (u->stillShown()) u->showErrorDialog(saleFailureDialogText(*c, saved.error()));
        return answerWith(answer, false);
      }
      if (!c->lastSavedSale()) {
        if (u->stillShown()) u->showErrorDialog(translate(QStringLiteral("transactionDataMissing")));
        // True despite the error dialog: the sale was stored and just its details cannot be read.
        // A false here would suggest selling the same cart again.
        return answerWith(answer, true);
      }
      // Copied so that afterSave keeps working on this sale even if the controller's last sale
      // changes while it runs.
      const Transaction sale = *c->lastSavedSale();
      if (afterSave)
        afterSave(sale);
      else
        u->showInfoBar(translate(QStringLiteral("saleDone")));
      answerWith(answer, true);
    });
  };
  auto checkPricesAndStock = [u, c, save, answer] {
    if (!showCartPricesChanged(*u, c->refreshPrices(true))) return answerWith(answer, false);
    checkCartStockBeforeSale(*u, *c, save);
  };
  const std::optional<qint64> total = carts.activeCartTotal();
  if (!total) {
    // Called for its message; its result is known to be false, as the total has just proved not to
    // fit.
    cartFiguresFit(ui, carts);
    return answerWith(answer, false);
  }
  const QList<PriceIssue> issues = checkReceivedAmount(*total, carts.activeCart().receivedAmount);
  if (issues.isEmpty()) return checkPricesAndStock();
  // The true lets any user confirm: a received amount of ten times the total may be a typing slip,
  // and a price rule is not involved.
  ui.confirmPriceIssues(issues, true, [u, checkPricesAndStock, answer](bool goOn) {
    if (!goOn || !u->stillShown()) return answerWith(answer, false);
    checkPricesAndStock();
  });
}

}  // namespace pos
