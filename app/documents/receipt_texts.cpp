/*
 * Holds the printed words in three languages and picks one language for a whole document. The
 * constant rows are the single source: table() indexes them once for lookup by key, and keys()
 * walks them directly. A stored preference is read into a ReceiptLanguage, resolved against the
 * screen language when it is automatic, and ends as a ReceiptTexts that carries just a language
 * code. Labels, unit names and the currency word of amounts then all go through
 * ReceiptTexts::text, so they share its fallbacks.
 */
#include "documents/receipt_texts.h"

#include <QHash>

#include "data/platform/preferences_store.h"

namespace pos {
namespace {

// One printed text under its key. The literals are read as UTF-8, so the source file has to stay
// in that encoding. Keys must be unique: with a repeated key the later row would win in table(),
// while keys() would list both.
struct Row {
  const char* key;
  const char* ar;
  const char* fr;
  const char* en;
};

// clang-format off
constexpr Row kRows[] = {
  {"currency", "دج", "DA", "DA"},
  {"title", "وصل بيع", "Bon de vente", "Sales receipt"},
  {"transactionNumber", "رقم العملية", "N° opération", "Transaction No."},
  {"qtyShort", "الكمية", "Qté", "Qty"},
  {"time", "الوقت", "Heure", "Time"},
  {"grandTotal", "المجموع الكلي", "Total général", "Grand total"},
  {"priceShort", "السعر", "Prix", "Price"},
  {"number", "رقم", "N°", "No."},
  {"date", "التاريخ", "Date", "Date"},
  {"invoiceDate", "تاريخ الفاتورة", "Date de facture", "Invoice date"},
  {"saleDate", "تاريخ البيع", "Date de vente", "Sale date"},
  {"customer", "العميل", "Client", "Customer"},
  {"customerCode", "رمز العميل", "Code client", "Customer code"},
  {"walkInCustomer", "زبون عابر", "Client de passage", "Walk-in customer"},
  {"payment", "طريقة الدفع", "Mode de paiement", "Payment"},
  {"paymentCash", "نقداً", "Espèces", "Cash"},
  {"paymentBank", "تحويل بنكي", "Virement", "Bank"},
  {"paymentDebt", "دين", "Crédit", "Debt"},
  {"seller", "البائع", "Vendeur", "Seller"},
  {"phone", "الهاتف", "Tél", "Tel"},
  {"item", "الصنف", "Désignation", "Item"},
  {"quantity", "الكمية", "Quantité", "Quantity"},
  {"unit", "الوحدة", "Unité", "Unit"},
  {"unitPrice", "سعر الوحدة", "Prix unitaire", "Unit price"},
  {"lineTotal", "المجموع", "Total", "Total"},
  {"pack", "كرتون", "Carton", "Carton"},
  {"piece", "قطعة", "Pièce", "Piece"},
  {"packShort", "كرتون", "ctn", "ctn"},
  {"pieceShort", "قطعة", "pcs", "pcs"},
  {"itemsCount", "عدد الأصناف", "Nbr produits", "Items"},
  {"totalQuantity", "مجموع الكمية", "Qté totale", "Total qty"},
  {"total", "المجموع", "Total", "Total"},
  {"netToPay", "الصافي للدفع", "Net à payer", "Net to pay"},
  {"paid", "المبلغ المدفوع", "Montant réglé", "Amount paid"},
  {"remaining", "المتبقي", "Reste à payer", "Remaining"},
  {"extraPayment", "دفعة زائدة", "Versement en plus", "Extra payment"},
  {"previousBalance", "الرصيد السابق", "Ancien solde", "Previous balance"},
  {"newBalance", "الرصيد الجديد", "Nouveau solde", "New balance"},
  {"note", "ملاحظة", "Remarque", "Note"},
  {"sellerSignature", "توقيع البائع", "Signature du vendeur", "Seller signature"},
  {"receiverSignature", "توقيع المستلم", "Signature du client", "Customer signature"},
  {"thanks", "شكراً لثقتكم", "Merci pour votre confiance", "Thank you for your trust"},
  {"returnPolicy", "البضاعة المباعة لا تُرد ولا تُستبدل إلا بوجود هذا الوصل.",
   "Les marchandises ne sont reprises ou échangées que sur présentation de ce bon.",
   "Goods are returned or exchanged only with this receipt."},
  {"page", "صفحة", "Page", "Page"},
  {"address", "العنوان", "Adresse", "Address"},
  {"phoneFax", "الهاتف / الفاكس", "Tél/Fax", "Tel/Fax"},
  {"mobile", "النقال", "Commercial", "Mobile"},
  {"email", "البريد", "E-mail", "Email"},
  {"by", "بواسطة", "Par", "By"},
  {"on", "يوم", "Le", "On"},
  {"at", "على الساعة", "à", "at"},
  {"balanceAt", "الرصيد في", "Solde au", "Balance on"},
  {"badgeQuality", "منتجات ذات جودة", "Produits de qualité", "Quality products"},
  {"badgeService", "خدمة ما بعد البيع", "Service après-vente", "After-sales service"},
  {"badgeSatisfaction", "رضا مضمون", "Satisfaction garantie", "Satisfaction guaranteed"},
  {"unit_piece", "قطعة", "Pièce", "Piece"},
  {"unit_kilogram", "كغ", "Kg", "Kg"},
  {"unit_gram", "غ", "g", "g"},
  {"unit_liter", "لتر", "L", "L"},
  {"unit_milliliter", "مل", "ml", "ml"},
  {"unit_carton", "كرتون", "Carton", "Carton"},
  {"unit_bag", "كيس", "Sac", "Bag"},
  {"unit_box", "علبة", "Boîte", "Box"},
  {"unit_pack", "حزمة", "Pack", "Pack"},
  {"unit_bundle", "رزمة", "Lot", "Bundle"},
  {"invoiceTitle", "فاتورة", "Facture", "Invoice"},
  {"invoiceDraft", "مسودة", "Brouillon", "Draft"},
  {"legalRc", "RC", "RC", "RC"},
  {"legalNif", "NIF", "NIF", "NIF"},
  {"legalNis", "NIS", "NIS", "NIS"},
  {"legalAi", "AI", "AI", "AI"},
  {"legalRib", "RIB", "RIB", "RIB"},
  {"unitPriceHt", "السعر دون رسم", "P.U. HT", "Unit price excl. VAT"},
  {"lineTotalHt", "المبلغ دون رسم", "Montant HT", "Amount excl. VAT"},
  {"totalHt", "المجموع دون رسم", "Total HT", "Total excl. VAT"},
  {"vat", "الرسم على القيمة المضافة", "TVA", "VAT"},
  {"totalTtc", "المجموع بكل الرسوم", "Total TTC", "Total incl. VAT"},
  {"vatNotApplicable", "غير خاضع للرسم على القيمة المضافة", "TVA non applicable", "VAT not applicable"},
  {"stampDuty", "حقوق الطابع", "Droit de timbre", "Stamp duty"},
  {"amountInWordsIntro", "أُوقفت هذه الفاتورة على مبلغ:", "Arrêtée la présente facture à la somme de :",
   "This invoice is closed at the sum of:"},
  {"stampAndSignature", "الختم والإمضاء", "Cachet et signature", "Stamp and signature"},
  {"receptionTitle", "وصل استلام", "Bon de réception", "Goods received note"},
  {"supplier", "المورد", "Fournisseur", "Supplier"},
  {"noSupplier", "بدون مورد", "Sans fournisseur", "No supplier"},
  {"supplierInvoice", "فاتورة المورد", "Facture fournisseur", "Supplier invoice"},
  {"unitCost", "سعر الشراء", "Prix d'achat", "Unit cost"},
  {"receivedBy", "استلمه", "Réceptionné par", "Received by"},
  {"totalPurchase", "إجمالي الشراء", "Total achat", "Purchase total"},
  {"receptionSignature", "إمضاء المستلم", "Signature du réceptionnaire", "Receiver signature"},
  {"supplierSignature", "إمضاء المورد", "Signature du fournisseur", "Supplier signature"},
  {"returnTitle", "وصل إرجاع", "Bon de retour", "Return note"},
  {"returnedFromPurchase", "عن الشراء", "Achat d'origine", "From purchase"},
  {"totalReturn", "إجمالي الإرجاع", "Total retour", "Return total"},
  {"saleReturnTitle", "وصل إرجاع بيع", "Bon de retour client", "Sales return receipt"},
  {"returnedFromSale", "عن وصل البيع", "Vente d'origine", "From sale"},
  {"totalSaleReturn", "المبلغ المُرجع", "Montant remboursé", "Refunded amount"},
  {"refund", "الردّ", "Remboursement", "Refund"},
  {"refundCash", "نقداً", "En espèces", "In cash"},
  {"refundAccount", "خُصم من الدين", "Déduit de la dette", "Deducted from debt"},
  {"returnReason", "سبب الإرجاع", "Motif du retour", "Return reason"},
  {"inventoryTitle", "محضر جرد", "Procès-verbal d'inventaire", "Stock count report"},
  {"openingInventory", "جرد افتتاحي", "Inventaire d'ouverture", "Opening inventory"},
  {"inventoryDraft", "مسودة جرد", "Inventaire en cours", "Count in progress"},
  {"inventoryCancelled", "جرد ملغى", "Inventaire annulé", "Count cancelled"},
  {"startedBy", "بدأه", "Commencé par", "Started by"},
  {"approvedBy", "اعتمده", "Validé par", "Approved by"},
  {"product", "المنتج", "Produit", "Product"},
  {"expectedQty", "الكمية المتوقعة", "Qté attendue", "Expected qty"},
  {"countedQty", "الكمية المعدودة", "Qté comptée", "Counted qty"},
  {"difference", "الفرق", "Écart", "Difference"},
  {"differenceValue", "قيمة الفرق", "Valeur de l'écart", "Difference value"},
  {"countedProducts", "المنتجات المعدودة", "Produits comptés", "Counted products"},
  {"matchingProducts", "المنتجات المطابقة", "Produits conformes", "Matching products"},
  {"notCountedProducts", "المنتجات غير المعدودة", "Produits non comptés", "Products not counted"},
  {"recountProducts", "منتجات لإعادة العد", "Produits à recompter", "Products to recount"},
  {"shortage", "نقص", "Manquant", "Shortage"},
  {"surplus", "فائض", "Excédent", "Surplus"},
  {"ownerSignature", "إمضاء المالك", "Signature du gérant", "Owner signature"},
};
// clang-format on

struct Texts {
  QString ar, fr, en;
};

// The hash is built on the first call and then shared for the rest of the run. Initialisation of a
// local static is thread-safe, and nothing changes the hash afterwards, so references and
// iterators into it stay valid.
const QHash<QString, Texts>& table() {
  static const QHash<QString, Texts> t = [] {
    QHash<QString, Texts> h;
    for (const Row& r : kRows) {
      h.insert(QString::fromUtf8(r.key),
               Texts{QString::fromUtf8(r.ar), QString::fromUtf8(r.fr), QString::fromUtf8(r.en)});
    }
    return h;
  }();
  return t;
}

// A no-break space keeps an amount in one piece when a line of text wraps; with a plain space "1
// 234 567" could be split between two lines.
const QChar kNbsp(0x00A0);

}  // namespace

QString receiptLanguageName(ReceiptLanguage language) {
  switch (language) {
    case ReceiptLanguage::ar: return QStringLiteral("ar");
    case ReceiptLanguage::fr: return QStringLiteral("fr");
    case ReceiptLanguage::en: return QStringLiteral("en");
    // Automatic leaves the switch and shares the final return, which also covers a value outside
    // the enum. With no default label, a compiler can still warn when a new language is not
    // handled here.
    case ReceiptLanguage::automatic: break;
  }
  return QStringLiteral("auto");
}

// The comparison is exact, so "FR" or " fr" reads as automatic. "auto" needs no test of its own,
// since it falls through to the same result as an unknown name.
ReceiptLanguage receiptLanguageFromName(const QString& name) {
  if (name == QLatin1String("ar")) return ReceiptLanguage::ar;
  if (name == QLatin1String("fr")) return ReceiptLanguage::fr;
  if (name == QLatin1String("en")) return ReceiptLanguage::en;
  return ReceiptLanguage::automatic;
}

// The code is normalised once, here, so the other methods can rely on code_ being "ar", "fr" or
// "en".
ReceiptTexts::ReceiptTexts(const QString& code)
    : code_(code == QLatin1String("ar") || code == QLatin1String("fr") ? code : QStringLiteral("en")) {}

QString ReceiptTexts::text(const QString& key) const {
  auto it = table().constFind(key);
  // An unknown key comes back as it is, so a missing row shows up on paper as its key instead of
  // as a blank.
  if (it == table().constEnd()) return key;
  // Both conditionals yield a QString inside the table entry, so this binds a reference to it and
  // copies nothing.
  const QString& v = code_ == QLatin1String("ar") ? it->ar : code_ == QLatin1String("fr") ? it->fr : it->en;
  if (!v.isEmpty()) return v;
  return it->en.isEmpty() ? key : it->en;
}

// An unknown method is returned untouched, without a table lookup, so a method that happens to
// equal some other key is not replaced by that key's text.
QString ReceiptTexts::paymentLabel(const QString& method) const {
  if (method == QLatin1String("cash")) return text(QStringLiteral("paymentCash"));
  if (method == QLatin1String("bank")) return text(QStringLiteral("paymentBank"));
  if (method == QLatin1String("debt")) return text(QStringLiteral("paymentDebt"));
  return method;
}

// The unit is trimmed and lowercased for the lookup only: " Kilogram " finds unit_kilogram and
// prints "Kg" in French, while an unknown "Palette " prints as "Palette", trimmed but in its own
// case. The prefix keeps a unit named "total" from matching the general "total" row. defaultKey is
// a full table key, prefix included.
QString ReceiptTexts::unitName(const QString& unit, const QString& defaultKey) const {
  const QString trimmed = unit.trimmed();
  if (trimmed.isEmpty()) return text(defaultKey);
  const QString key = QStringLiteral("unit_") + trimmed.toLower();
  if (table().contains(key)) return text(key);
  return trimmed;
}

QString formatAmountGrouped(qint64 amount) {
  // Work on the magnitude as unsigned so the smallest qint64 does not overflow.
  const bool negative = amount < 0;
  quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
  QString digits = QString::number(magnitude);
  QString out;
  // Room for the digits, the separators and one spare: 7 digits reserve 7 + 2 + 1 = 10, and "1 234
  // 567" uses 9.
  out.reserve(digits.size() + digits.size() / 3 + 1);
  const int n = int(digits.size());
  for (int i = 0; i < n; ++i) {
    // A separator goes in wherever the count of digits still to write is a multiple of three. With
    // n = 7 that is at i = 1 (6 left) and i = 4 (3 left), giving "1 234 567". The test on i keeps
    // "123456" from starting with a separator.
    if (i > 0 && (n - i) % 3 == 0) out += kNbsp;
    out += digits[i];
  }
  return negative ? QStringLiteral("-") + out : out;
}

// The space before the currency is a plain one, so a narrow column may wrap between number and
// currency but not inside the number.
QString ReceiptTexts::formatMoney(qint64 amount) const {
  return formatAmountGrouped(amount) + QLatin1Char(' ') + text(QStringLiteral("currency"));
}

QString ReceiptTexts::formatMoneyHundredths(qint64 hundredths) const {
  // The sign is taken off first and put back at the end, because the whole part cannot carry it
  // for small amounts: -5 splits into 0 and 5 and has to print as "-0,05", yet a whole part of 0
  // has no sign.
  const bool negative = hundredths < 0;
  quint64 magnitude = negative ? quint64(0) - quint64(hundredths) : quint64(hundredths);
  const quint64 whole = magnitude / 100;
  const int cents = int(magnitude % 100);
  // The whole part fits a qint64 again after the division by 100. Cents are padded to two digits,
  // so 123405 gives "1 234,05" and not "1 234,5".
  QString s = formatAmountGrouped(qint64(whole)) + QLatin1Char(',') +
              QStringLiteral("%1").arg(cents, 2, 10, QLatin1Char('0'));
  if (negative) s.prepend(QLatin1Char('-'));
  return s + QLatin1Char(' ') + text(QStringLiteral("currency"));
}

// Reads the rows and not the hash, since a QHash has no fixed order.
QStringList ReceiptTexts::keys() {
  QStringList out;
  for (const Row& r : kRows) out << QString::fromUtf8(r.key);
  return out;
}

// A fixed language ignores the preferences. The two fallbacks differ: an unknown screen language
// ends in Arabic here, while an unknown code given to the ReceiptTexts constructor ends in
// English, so the screen value must not be passed straight to it.
ReceiptTexts resolveReceiptLanguage(const PreferencesStore& prefs, ReceiptLanguage language) {
  switch (language) {
    case ReceiptLanguage::ar: return ReceiptTexts(QStringLiteral("ar"));
    case ReceiptLanguage::fr: return ReceiptTexts(QStringLiteral("fr"));
    case ReceiptLanguage::en: return ReceiptTexts(QStringLiteral("en"));
    case ReceiptLanguage::automatic: break;
  }
  const QString ui = prefs.getString(QStringLiteral("selected_language")).value_or(QString());
  if (ui == QLatin1String("en")) return ReceiptTexts(QStringLiteral("en"));
  if (ui == QLatin1String("fr")) return ReceiptTexts(QStringLiteral("fr"));
  return ReceiptTexts(QStringLiteral("ar"));
}

// A preference that was never stored becomes an empty name, which reads as automatic.
ReceiptLanguage readReceiptLanguage(const PreferencesStore& prefs) {
  return receiptLanguageFromName(prefs.getString(QStringLiteral("receipt_language")).value_or(QString()));
}

// With nothing stored, the result follows the screen language, and without that either it is
// Arabic.
ReceiptTexts defaultReceiptTexts(const PreferencesStore& prefs) {
  return resolveReceiptLanguage(prefs, readReceiptLanguage(prefs));
}

}  // namespace pos
