/*
 * Supplies the printed wording in Arabic, French and English and turns integers into printed money
 * text. A static array of records is loaded once into a hash, and each ReceiptTexts object holds
 * just a normalized language code with which it looks words up there. Payment words, unit names
 * and the currency suffix are found through text(), so its fallback to English applies to them as
 * well. The functions at the end choose the code from the preferences: an explicit receipt
 * language wins, then the screen language, then Arabic.
 */
#include "printing/receipt_texts.h"

#include <QHash>

#include "data/platform/preferences_store.h"

namespace pos {

namespace {

// Holds pointers to static UTF-16 literals, so copying a record into the hash copies three
// pointers and no text. The English word is what text() falls back to when another language is
// null or empty, so en must be filled in for each row.
struct Words {
  const char16_t* ar;
  const char16_t* fr;
  const char16_t* en;
};

// The key is read as Latin-1 when the hash is built, so keep it plain ASCII. Lookups compare it
// exactly, including upper and lower case.
struct Entry {
  const char* key;
  Words words;
};

// Keys in table order; pairs sharing a record repeat the same words.
const Entry kTable[] = {
    {"currency", {u"دج", u"DA", u"DA"}},
    {"title", {u"وصل بيع", u"Bon de vente", u"Sales receipt"}},
    {"transactionNumber", {u"رقم العملية", u"N° opération", u"Transaction No."}},
    {"qtyShort", {u"الكمية", u"Qté", u"Qty"}},
    {"time", {u"الوقت", u"Heure", u"Time"}},
    {"grandTotal", {u"المجموع الكلي", u"Total général", u"Grand total"}},
    {"priceShort", {u"السعر", u"Prix", u"Price"}},
    {"number", {u"رقم", u"N°", u"No."}},
    {"date", {u"التاريخ", u"Date", u"Date"}},
    {"invoiceDate", {u"تاريخ الفاتورة", u"Date de facture", u"Invoice date"}},
    {"saleDate", {u"تاريخ البيع", u"Date de vente", u"Sale date"}},
    {"customer", {u"العميل", u"Client", u"Customer"}},
    {"customerCode", {u"رمز العميل", u"Code client", u"Customer code"}},
    {"walkInCustomer", {u"زبون عابر", u"Client de passage", u"Walk-in customer"}},
    {"payment", {u"طريقة الدفع", u"Mode de paiement", u"Payment"}},
    {"paymentCash", {u"نقداً", u"Espèces", u"Cash"}},
    {"paymentBank", {u"تحويل بنكي", u"Virement", u"Bank"}},
    {"paymentDebt", {u"دين", u"Crédit", u"Debt"}},
    {"seller", {u"البائع", u"Vendeur", u"Seller"}},
    {"phone", {u"الهاتف", u"Tél", u"Tel"}},
    {"item", {u"الصنف", u"Désignation", u"Item"}},
    {"quantity", {u"الكمية", u"Quantité", u"Quantity"}},
    {"unit", {u"الوحدة", u"Unité", u"Unit"}},
    {"unitPrice", {u"سعر الوحدة", u"Prix unitaire", u"Unit price"}},
    {"lineTotal", {u"المجموع", u"Total", u"Total"}},
    {"pack", {u"كرتون", u"Carton", u"Carton"}},
    {"piece", {u"قطعة", u"Pièce", u"Piece"}},
    {"packShort", {u"كرتون", u"ctn", u"ctn"}},
    {"pieceShort", {u"قطعة", u"pcs", u"pcs"}},
    {"itemsCount", {u"عدد الأصناف", u"Nbr produits", u"Items"}},
    {"totalQuantity", {u"مجموع الكمية", u"Qté totale", u"Total qty"}},
    {"total", {u"المجموع", u"Total", u"Total"}},
    {"netToPay", {u"الصافي للدفع", u"Net à payer", u"Net to pay"}},
    {"paid", {u"المبلغ المدفوع", u"Montant réglé", u"Amount paid"}},
    {"remaining", {u"المتبقي", u"Reste à payer", u"Remaining"}},
    {"extraPayment", {u"دفعة زائدة", u"Versement en plus", u"Extra payment"}},
    {"previousBalance", {u"الرصيد السابق", u"Ancien solde", u"Previous balance"}},
    {"newBalance", {u"الرصيد الجديد", u"Nouveau solde", u"New balance"}},
    {"note", {u"ملاحظة", u"Remarque", u"Note"}},
    {"sellerSignature", {u"توقيع البائع", u"Signature du vendeur", u"Seller signature"}},
    {"receiverSignature", {u"توقيع المستلم", u"Signature du client", u"Customer signature"}},
    {"thanks", {u"شكراً لثقتكم", u"Merci pour votre confiance", u"Thank you for your trust"}},
    {"returnPolicy",
     {u"البضاعة المباعة لا تُرد ولا تُستبدل إلا بوجود هذا الوصل.",
      u"Les marchandises ne sont reprises ou échangées que sur présentation de ce bon.",
      u"Goods are returned or exchanged only with this receipt."}},
    {"page", {u"صفحة", u"Page", u"Page"}},
    {"address", {u"العنوان", u"Adresse", u"Address"}},
    {"phoneFax", {u"الهاتف / الفاكس", u"Tél/Fax", u"Tel/Fax"}},
    {"mobile", {u"النقال", u"Commercial", u"Mobile"}},
    {"email", {u"البريد", u"E-mail", u"Email"}},
    {"by", {u"بواسطة", u"Par", u"By"}},
    {"on", {u"يوم", u"Le", u"On"}},
    {"at", {u"على الساعة", u"à", u"at"}},
    {"balanceAt", {u"الرصيد في", u"Solde au", u"Balance on"}},
    {"badgeQuality", {u"منتجات ذات جودة", u"Produits de qualité", u"Quality products"}},
    {"badgeService", {u"خدمة ما بعد البيع", u"Service après-vente", u"After-sales service"}},
    {"badgeSatisfaction", {u"رضا مضمون", u"Satisfaction garantie", u"Satisfaction guaranteed"}},
    {"unit_piece", {u"قطعة", u"Pièce", u"Piece"}},
    {"unit_kilogram", {u"كغ", u"Kg", u"Kg"}},
    {"unit_gram", {u"غ", u"g", u"g"}},
    {"unit_liter", {u"لتر", u"L", u"L"}},
    {"unit_milliliter", {u"مل", u"ml", u"ml"}},
    {"unit_carton", {u"كرتون", u"Carton", u"Carton"}},
    {"unit_bag", {u"كيس", u"Sac", u"Bag"}},
    {"unit_box", {u"علبة", u"Boîte", u"Box"}},
    {"unit_pack", {u"حزمة", u"Pack", u"Pack"}},
    {"unit_bundle", {u"رزمة", u"Lot", u"Bundle"}},
    {"invoiceTitle", {u"فاتورة", u"Facture", u"Invoice"}},
    {"invoiceDraft", {u"مسودة", u"Brouillon", u"Draft"}},
    {"legalRc", {u"RC", u"RC", u"RC"}},
    {"legalNif", {u"NIF", u"NIF", u"NIF"}},
    {"legalNis", {u"NIS", u"NIS", u"NIS"}},
    {"legalAi", {u"AI", u"AI", u"AI"}},
    {"legalRib", {u"RIB", u"RIB", u"RIB"}},
    {"unitPriceHt", {u"السعر دون رسم", u"P.U. HT", u"Unit price excl. VAT"}},
    {"lineTotalHt", {u"المبلغ دون رسم", u"Montant HT", u"Amount excl. VAT"}},
    {"totalHt", {u"المجموع دون رسم", u"Total HT", u"Total excl. VAT"}},
    {"vat", {u"الرسم على القيمة المضافة", u"TVA", u"VAT"}},
    {"totalTtc", {u"المجموع بكل الرسوم", u"Total TTC", u"Total incl. VAT"}},
    {"vatNotApplicable", {u"غير خاضع للرسم على القيمة المضافة", u"TVA non applicable", u"VAT not applicable"}},
    {"stampDuty", {u"حقوق الطابع", u"Droit de timbre", u"Stamp duty"}},
    {"amountInWordsIntro",
     {u"أُوقفت هذه الفاتورة على مبلغ:", u"Arrêtée la présente facture à la somme de\u00A0:",
      u"This invoice is closed at the sum of:"}},
    {"stampAndSignature", {u"الختم والإمضاء", u"Cachet et signature", u"Stamp and signature"}},
    {"receptionTitle", {u"وصل استلام", u"Bon de réception", u"Goods received note"}},
    {"supplier", {u"المورد", u"Fournisseur", u"Supplier"}},
    {"noSupplier", {u"بدون مورد", u"Sans fournisseur", u"No supplier"}},
    {"supplierInvoice", {u"فاتورة المورد", u"Facture fournisseur", u"Supplier invoice"}},
    {"unitCost", {u"سعر الشراء", u"Prix d'achat", u"Unit cost"}},
    {"receivedBy", {u"استلمه", u"Réceptionné par", u"Received by"}},
    {"totalPurchase", {u"إجمالي الشراء", u"Total achat", u"Purchase total"}},
    {"receptionSignature", {u"إمضاء المستلم", u"Signature du réceptionnaire", u"Receiver signature"}},
    {"supplierSignature", {u"إمضاء المورد", u"Signature du fournisseur", u"Supplier signature"}},
    {"returnTitle", {u"وصل إرجاع", u"Bon de retour", u"Return note"}},
    {"returnedFromPurchase", {u"عن الشراء", u"Achat d'origine", u"From purchase"}},
    {"totalReturn", {u"إجمالي الإرجاع", u"Total retour", u"Return total"}},
    {"deductedFromSupplierBalance",
     {u"خُصم من رصيد المورد", u"Déduit du solde du fournisseur", u"Deducted from the supplier's balance"}},
    {"saleReturnTitle", {u"وصل إرجاع بيع", u"Bon de retour client", u"Sales return receipt"}},
    {"returnsDeducted", {u"المرتجعات المخصومة", u"Retours déduits", u"Returns deducted"}},
    {"returnedFromSale", {u"عن وصل البيع", u"Vente d'origine", u"From sale"}},
    {"totalSaleReturn", {u"المبلغ المُرجع", u"Montant remboursé", u"Refunded amount"}},
    {"refund", {u"الردّ", u"Remboursement", u"Refund"}},
    {"refundCash", {u"نقداً", u"En espèces", u"In cash"}},
    {"refundAccount", {u"خُصم من الدين", u"Déduit de la dette", u"Deducted from debt"}},
    {"returnReason", {u"سبب الإرجاع", u"Motif du retour", u"Return reason"}},
    {"inventoryTitle", {u"محضر جرد", u"Procès-verbal d'inventaire", u"Stock count report"}},
    {"openingInventory", {u"جرد افتتاحي", u"Inventaire d'ouverture", u"Opening inventory"}},
    {"inventoryDraft", {u"جرد غير معتمد", u"Inventaire non validé", u"Inventory draft"}},
    {"inventoryCancelled", {u"جرد ملغى", u"Inventaire annulé", u"Inventory cancelled"}},
    {"startedBy", {u"بدأه", u"Commencé par", u"Started by"}},
    {"approvedBy", {u"اعتمده", u"Validé par", u"Approved by"}},
    {"product", {u"المنتج", u"Produit", u"Product"}},
    {"expectedQty", {u"الكمية المتوقعة", u"Qté attendue", u"Expected qty"}},
    {"countedQty", {u"الكمية المعدودة", u"Qté comptée", u"Counted qty"}},
    {"difference", {u"الفرق", u"Écart", u"Difference"}},
    {"differenceValue", {u"قيمة الفرق", u"Valeur de l'écart", u"Difference value"}},
    {"countedProducts", {u"المنتجات المعدودة", u"Produits comptés", u"Counted products"}},
    {"matchingProducts", {u"المنتجات المطابقة", u"Produits conformes", u"Matching products"}},
    {"notCountedProducts", {u"المنتجات غير المعدودة", u"Produits non comptés", u"Products not counted"}},
    {"recountProducts", {u"منتجات لإعادة العد", u"Produits à recompter", u"Products to recount"}},
    {"shortage", {u"نقص", u"Manquant", u"Shortage"}},
    {"surplus", {u"فائض", u"Excédent", u"Surplus"}},
    {"ownerSignature", {u"إمضاء المالك", u"Signature du propriétaire", u"Owner signature"}},
};

// The hash is built on the first call and from then on handed out by const reference. C++ runs the
// initializer of a local static once even when several threads arrive together, and later calls
// just read, so no lock is needed.
const QHash<QString, Words>& table() {
  static const QHash<QString, Words> t = [] {
    QHash<QString, Words> h;
    // QHash::insert replaces the value of a key it already holds. If a key were listed twice in
    // the array, the later row would win without any warning.
    for (const Entry& e : kTable) h.insert(QString::fromLatin1(e.key), e.words);
    return h;
  }();
  return t;
}

}  // namespace

// The automatic value has no case of its own and takes the default branch, which gives the stored
// word "auto". A new enumerator added without a case here would also be named "auto" and would
// come back from parseReceiptLanguage as automatic.
QString receiptLanguageName(ReceiptLanguage language) {
  switch (language) {
    case ReceiptLanguage::ar: return QStringLiteral("ar");
    case ReceiptLanguage::fr: return QStringLiteral("fr");
    case ReceiptLanguage::en: return QStringLiteral("en");
    default: return QStringLiteral("auto");
  }
}

// The comparison neither trims nor ignores case, so "FR" or " fr" gives automatic. The name "auto"
// needs no test because it reaches the last return, which keeps the round trip with
// receiptLanguageName intact.
ReceiptLanguage parseReceiptLanguage(const QString& name) {
  if (name == QLatin1String("ar")) return ReceiptLanguage::ar;
  if (name == QLatin1String("fr")) return ReceiptLanguage::fr;
  if (name == QLatin1String("en")) return ReceiptLanguage::en;
  return ReceiptLanguage::automatic;
}

QString toDebugString(ReceiptLanguage language) {
  return QStringLiteral("ReceiptLanguage.") + receiptLanguageName(language);
}

// Normalizing here means code_ can hold just "ar", "fr" or "en". text() relies on that when it
// treats whatever is not French or English as Arabic, and isArabic() can be a plain comparison.
ReceiptTexts::ReceiptTexts(const QString& code)
    : code_(code == QLatin1String("fr") || code == QLatin1String("en") ? code : QStringLiteral("ar")) {}

// A key without a row is returned as it is, so a mistyped key shows up on the paper as the raw key
// instead of leaving a gap. Callers that need to tell a missing key from a found one have to ask
// the table first, as unitName does.
QString ReceiptTexts::text(const QString& key) const {
  const auto it = table().constFind(key);
  if (it == table().constEnd()) return key;
  const char16_t* s = code_ == QLatin1String("fr") ? it->fr : code_ == QLatin1String("en") ? it->en : it->ar;
  // The null test has to stand before the dereference. Both a null pointer and an empty literal
  // count as a missing translation.
  if (!s || !*s) s = it->en;
  return QString::fromUtf16(s);
}

// Method codes are matched exactly: "cash" becomes "Espèces" in French, while "Cash" is not
// recognized and prints unchanged.
QString ReceiptTexts::paymentLabel(const QString& method) const {
  if (method == QLatin1String("cash")) return text(QStringLiteral("paymentCash"));
  if (method == QLatin1String("bank")) return text(QStringLiteral("paymentBank"));
  if (method == QLatin1String("debt")) return text(QStringLiteral("paymentDebt"));
  return method;
}

// The lookup ignores surrounding spaces and case: " Carton " is trimmed, lowered to "unit_carton"
// and printed as "Carton" in French. A blank unit uses defaultKey, which must be a full table key
// including its "unit_" prefix, since text() would otherwise print the key itself.
QString ReceiptTexts::unitName(const QString& unit, const QString& defaultKey) const {
  const QString u = unit.trimmed();
  if (u.isEmpty()) return text(defaultKey);
  const QString key = QStringLiteral("unit_") + u.toLower();
  // Asking the table first matters because text() returns unknown keys unchanged. Without this
  // check a unit typed by hand, say "Roll", would print as "unit_roll"; with it the trimmed
  // original comes back in its own case.
  if (table().contains(key)) return text(key);
  return u;
}

// Groups the digits of the magnitude and adds the sign last, so the minus is not counted as a
// digit when the groups are formed.
QString formatAmountGrouped(qint64 amount) {
  const bool negative = amount < 0;
  // Work on the unsigned magnitude so the smallest qint64 does not overflow.
  quint64 v = negative ? 0 - static_cast<quint64>(amount) : static_cast<quint64>(amount);
  QString digits = QString::number(v);
  QString out;
  for (int i = 0; i < digits.size(); ++i) {
    // A separator goes before a digit when the number of digits still to come, this one included,
    // is a multiple of three. For 1234567 that happens at i = 1 (six left) and i = 4 (three left),
    // giving 1 234 567. The test i > 0 stops 123456 from starting with a separator, because six
    // digits are left at i = 0.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += QChar(0x00A0);
    out += digits.at(i);
  }
  return negative ? QStringLiteral("-") + out : out;
}

// The space before the currency is an ordinary one, unlike those inside the number. A line may
// therefore wrap between amount and currency, but not within the amount.
QString ReceiptTexts::formatMoney(qint64 amount) const {
  return formatAmountGrouped(amount) + QLatin1Char(' ') + text(QStringLiteral("currency"));
}

// Splits the magnitude into whole units and cents and puts the sign back at the end. For -123456
// the magnitude 123456 gives 1234 and 56, printed as "-1 234,56" plus the currency. The sign
// cannot be left to the whole part: -50 has a whole part of 0, which carries no minus, yet must
// print as "-0,50".
QString ReceiptTexts::formatMoneyHundredths(qint64 hundredths) const {
  const bool negative = hundredths < 0;
  const quint64 v = negative ? 0 - static_cast<quint64>(hundredths) : static_cast<quint64>(hundredths);
  // After division by 100 even the magnitude of the smallest qint64 fits a signed value again, so
  // this cast loses nothing.
  QString whole = formatAmountGrouped(static_cast<qint64>(v / 100));
  // Pads to two digits with a zero, so 5 hundredths print as "05" and not as "5", which would read
  // as fifty.
  const QString cents = QStringLiteral("%1").arg(v % 100, 2, 10, QLatin1Char('0'));
  return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',') + cents + QLatin1Char(' ') +
         text(QStringLiteral("currency"));
}

// An explicit language returns from the switch without reading the preferences. Just the automatic
// value breaks out of it and goes on to the screen language.
ReceiptTexts resolveReceiptLanguage(const PreferencesStore& prefs, ReceiptLanguage language) {
  switch (language) {
    case ReceiptLanguage::ar: return ReceiptTexts(QStringLiteral("ar"));
    case ReceiptLanguage::fr: return ReceiptTexts(QStringLiteral("fr"));
    case ReceiptLanguage::en: return ReceiptTexts(QStringLiteral("en"));
    default: break;
  }
  // A screen language that was never stored becomes an empty string, which matches neither test
  // below and so ends in Arabic.
  const QString ui = prefs.getString(QStringLiteral("selected_language")).value_or(QString());
  if (ui == QLatin1String("en") || ui == QLatin1String("fr")) return ReceiptTexts(ui);
  return ReceiptTexts(QStringLiteral("ar"));
}

// A missing "receipt_language" preference becomes an empty name, which parses as automatic, so the
// screen language decides. With neither preference stored the result is Arabic.
ReceiptTexts defaultReceiptTexts(const PreferencesStore& prefs) {
  return resolveReceiptLanguage(
      prefs, parseReceiptLanguage(prefs.getString(QStringLiteral("receipt_language")).value_or(QString())));
}

}  // namespace pos
