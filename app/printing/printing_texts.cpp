#include "printing/printing_texts.h"

#include <QHash>

#include "data/platform/preferences_store.h"
#include "shell/i18n/translate.h"

namespace pos {

namespace {

const PreferencesStore* gPrefs = nullptr;

struct Texts {
  const char16_t* en;
  const char16_t* fr;
  const char16_t* ar;
};

const QHash<QString, Texts>& table() {
  static const QHash<QString, Texts> t = {
      {"printerNotSelected",
       {u"No printer selected yet. Open printer settings and choose your printer.",
        u"Aucune imprimante choisie. Ouvrez les réglages d'impression et choisissez votre imprimante.",
        u"لم يتم اختيار طابعة بعد. افتح إعدادات الطابعة واختر طابعتك."}},
      {"printerConnectFailed",
       {u"Could not connect to the printer: {error}", u"Connexion à l'imprimante impossible : {error}",
        u"تعذر الاتصال بالطابعة: {error}"}},
      {"printerSendFailed",
       {u"The connection to the printer was lost while printing. Try again.",
        u"La connexion à l'imprimante a été perdue pendant l'impression. Réessayez.",
        u"انقطع الاتصال بالطابعة أثناء الطباعة. حاول مرة أخرى."}},
      {"printerUnreachable",
       {u"The printer does not answer at {address}. Make sure it is on and connected to the same network.",
        u"L'imprimante ne répond pas à {address}. Vérifiez qu'elle est allumée et sur le même réseau.",
        u"الطابعة لا تستجيب على {address}. تأكد أنها مشغلة ومتصلة بنفس الشبكة."}},
      {"printerInvalidIp",
       {u"Invalid address. Write it like this: 192.168.0.183", u"Adresse invalide. Écrivez-la ainsi : 192.168.0.183",
        u"عنوان غير صالح. اكتبه هكذا: 192.168.0.183"}},
      {"printerInvalidPort",
       {u"Invalid port number (1 to 65535).", u"Numéro de port invalide (1 à 65535).", u"رقم منفذ غير صالح (1 إلى 65535)."}},
      {"networkPrinterName", {u"Network printer", u"Imprimante réseau", u"طابعة شبكة"}},
      {"printerMovedTitle", {u"Is this your printer?", u"Est-ce votre imprimante ?", u"هل هذه طابعتك؟"}},
      {"printerMovedText",
       {u"The printer does not answer at {old}.\nWe found a printer at {new}. Is it yours?",
        u"L'imprimante ne répond pas à {old}.\nNous avons trouvé une imprimante à {new}. Est-ce la vôtre ?",
        u"الطابعة لا تستجيب على {old}.\nوجدنا طابعة على {new}. هل هي طابعتك؟"}},
      {"printerMovedNo", {u"No", u"Non", u"لا"}},
      {"printerMovedYes", {u"Yes, print", u"Oui, imprimer", u"نعم، اطبع"}},
      {"printerRemoved", {u"Printer removed", u"Imprimante retirée", u"تمت إزالة الطابعة"}},
      {"printerTestSent", {u"Test print sent", u"Impression de test envoyée", u"تم إرسال طباعة الاختبار"}},
      {"printerSelected", {u"Printer selected", u"Imprimante choisie", u"تم اختيار الطابعة"}},
      {"printSuccessful", {u"Receipt printed successfully", u"Ticket imprimé", u"تمت طباعة الوصل بنجاح"}},
      {"printerSettings", {u"Printer Settings", u"Réglages de l'imprimante", u"إعدادات الطابعة"}},
      {"printerSection", {u"Printer", u"Imprimante", u"الطابعة"}},
      {"printerNoneTitle", {u"No printer selected", u"Aucune imprimante", u"لا توجد طابعة"}},
      {"printerNoneHint",
       {u"Choose the printer type under \"Add printer\" below.", u"Choisissez le type d'imprimante sous « Ajouter une imprimante ».",
        u"اختر نوع الطابعة في \"إضافة طابعة\" أدناه."}},
      {"printerUnreachableHint",
       {u"Make sure the printer is on. If its address changed, choose \"Network printer\" below and search again, or tap \"Not answering\" to check again.",
        u"Vérifiez que l'imprimante est allumée. Si son adresse a changé, choisissez « Imprimante réseau » et relancez la recherche, ou touchez « Ne répond pas » pour vérifier.",
        u"تأكد أن الطابعة مشغلة. إذا تغير عنوانها اختر \"طابعة شبكة\" وابحث من جديد، أو اضغط \"لا تستجيب\" للتحقق."}},
      {"printerTest", {u"Test print", u"Impression test", u"طباعة تجريبية"}},
      {"printerRemove", {u"Remove", u"Retirer", u"إزالة"}},
      {"printerStatusReady", {u"Ready", u"Prête", u"جاهزة"}},
      {"printerStatusUnreachable", {u"Not answering", u"Ne répond pas", u"لا تستجيب"}},
      {"printerStatusChecking", {u"Checking...", u"Vérification...", u"جارٍ التحقق..."}},
      {"printerStatusSaved", {u"Saved", u"Enregistrée", u"محفوظة"}},
      {"printerAdd", {u"Add printer", u"Ajouter une imprimante", u"إضافة طابعة"}},
      {"printerTypeWindows", {u"Windows printers", u"Imprimantes Windows", u"طابعات ويندوز"}},
      {"printerTypeNetwork", {u"Network printer", u"Imprimante réseau", u"طابعة شبكة"}},
      {"printerTypeBluetooth", {u"Bluetooth", u"Bluetooth", u"بلوتوث"}},
      {"printerTypeWindowsHint",
       {u"A printer installed in Windows (USB or other)", u"Une imprimante installée dans Windows (USB ou autre)",
        u"طابعة مثبتة في ويندوز (USB أو غيرها)"}},
      {"printerTypeNetworkHint",
       {u"Wi-Fi or a cable plugged into the router", u"Wi-Fi ou câble branché sur le routeur", u"واي فاي أو كابل موصول بالموجه"}},
      {"printerTypeBluetoothHint",
       {u"A Bluetooth printer near the device", u"Une imprimante Bluetooth près de l'appareil", u"طابعة بلوتوث قرب الجهاز"}},
      {"close", {u"Close", u"Fermer", u"إغلاق"}},
      {"scanningForPrinters", {u"Scanning for printers...", u"Recherche d'imprimantes...", u"جارٍ البحث عن الطابعات..."}},
      {"printerNoNetwork",
       {u"This device is not connected to any network (Wi-Fi or cable).",
        u"Cet appareil n'est connecté à aucun réseau (Wi-Fi ou câble).", u"هذا الجهاز غير متصل بأي شبكة (واي فاي أو كابل)."}},
      {"printerNoneFoundNetwork",
       {u"No printer found on network {subnets}. Make sure the printer is on, or enter its address.",
        u"Aucune imprimante trouvée sur le réseau {subnets}. Vérifiez qu'elle est allumée, ou saisissez son adresse.",
        u"لم يتم العثور على طابعة في الشبكة {subnets}. تأكد أنها مشغلة أو أدخل عنوانها."}},
      {"printerNoneFoundWindows",
       {u"No printer is installed in Windows. PDF printers (such as Microsoft Print to PDF) are not listed because they cannot print receipts.",
        u"Aucune imprimante installée dans Windows. Les imprimantes PDF (comme Microsoft Print to PDF) ne sont pas listées car elles ne peuvent pas imprimer de tickets.",
        u"لا توجد طابعة مثبتة في ويندوز. طابعات PDF لا تظهر لأنها لا تطبع الوصولات."}},
      {"printerNoneFound",
       {u"No printer found. Make sure it is on and close to the device.",
        u"Aucune imprimante trouvée. Vérifiez qu'elle est allumée et proche de l'appareil.",
        u"لم يتم العثور على طابعة. تأكد أنها مشغلة وقريبة من الجهاز."}},
      {"printerSearchAgain", {u"Search again", u"Rechercher à nouveau", u"البحث مجدداً"}},
      {"printerOfficeHint",
       {u"An office printer (laser or inkjet) cannot print the small receipt and outputs blank pages. Install it in Windows and print A4 receipts on it.",
        u"Une imprimante de bureau (laser ou jet d'encre) ne peut pas imprimer le petit ticket et sort des pages blanches. Installez-la dans Windows et imprimez-y des reçus A4.",
        u"طابعة المكتب (ليزر أو حبر) لا تطبع الوصل الصغير وتخرج صفحات فارغة. ثبتها في ويندوز واطبع عليها وصولات A4."}},
      {"printerManualEntry", {u"Enter the address manually", u"Saisir l'adresse manuellement", u"إدخال العنوان يدوياً"}},
      {"printerIpAddress", {u"Printer address (IP)", u"Adresse de l'imprimante (IP)", u"عنوان الطابعة (IP)"}},
      {"printerPort", {u"Port", u"Port", u"المنفذ"}},
      {"printerAdvanced", {u"Advanced options", u"Options avancées", u"خيارات متقدمة"}},
      {"printerConnect", {u"Connect", u"Connecter", u"اتصال"}},
      {"receiptSection", {u"Receipt", u"Ticket", u"الوصل"}},
      {"paperSize", {u"Paper Size", u"Taille du papier", u"حجم الورق"}},
      {"retailReceiptCopies", {u"Cashier receipt copies", u"Copies du ticket de caisse", u"عدد نسخ وصل البيع"}},
      {"retailReceiptCopiesHint",
       {u"Retail sale receipt only. Wholesale, returns and reprints are one copy.",
        u"Ticket de vente au détail uniquement. Gros, retours et réimpressions : une copie.",
        u"وصل البيع بالتجزئة فقط. الجملة والإرجاع وإعادة الطباعة نسخة واحدة."}},
      {"receiptLanguage", {u"Receipt language", u"Langue du ticket", u"لغة الوصل"}},
      {"receiptLanguageAuto", {u"Automatic (app language)", u"Automatique (langue de l'application)", u"تلقائي (لغة التطبيق)"}},
      {"receiptShowImages", {u"Product images on A4 receipts", u"Images des produits sur les reçus A4", u"صور المنتجات في وصولات A4"}},
      {"receiptShowImagesHint",
       {u"Loaded when printing; may add a few seconds", u"Chargées à l'impression ; peut ajouter quelques secondes",
        u"تُحمّل عند الطباعة؛ قد تضيف بضع ثوانٍ"}},
      {"receiptDeviceCode", {u"Receipt device code", u"Code appareil des tickets", u"رمز الجهاز في الوصولات"}},
      {"receiptPreview", {u"Receipt Preview", u"Aperçu du ticket", u"معاينة الوصل"}},
      {"shareFailed", {u"Failed to share receipt", u"Échec du partage du ticket", u"فشل مشاركة الوصل"}},
      {"receipt", {u"Receipt", u"Ticket", u"وصل"}},
  };
  return t;
}

}  // namespace

void setPrintingTextPreferences(const PreferencesStore* prefs) { gPrefs = prefs; }

QString printingText(const QString& key) {
  // The app's tables first; this table only holds what they lack.
  const QString shared = translate(key);
  if (shared != key) return shared;
  const auto it = table().constFind(key);
  if (it == table().constEnd()) return key;
  QString lang = QStringLiteral("en");
  if (gPrefs) lang = gPrefs->getString(QStringLiteral("selected_language")).value_or(QStringLiteral("ar"));
  const char16_t* s = lang == QLatin1String("fr") ? it->fr : lang == QLatin1String("en") ? it->en : it->ar;
  return QString::fromUtf16(s && *s ? s : it->en);
}

QString printingText(const QString& key, const QList<QPair<QString, QString>>& args) {
  QString t = printingText(key);
  for (const auto& a : args) t.replace(QLatin1Char('{') + a.first + QLatin1Char('}'), a.second);
  return t;
}

}  // namespace pos
