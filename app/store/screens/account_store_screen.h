#pragma once
// "/account/profile": the store's identity, contact, legal ids, receipt,
// currency and full-invoice settings with its logo, and in cloud mode the
// account's name and photo. A view over StoreSettingsController: every
// keystroke goes into its state, nothing is written until Save (or Ctrl+S),
// and leaving with unsaved changes asks first.

#include <QTemporaryDir>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "store/store_settings_controller.h"

class QBoxLayout;
class QComboBox;
class QGridLayout;
class QStackedLayout;
class QVBoxLayout;

namespace pos {

class AccountProfileSection;
class AppButton;
class AppRouter;
class AppTextField;
class ChipButton;
class ToggleSwitch;

struct AccountStoreEnv {
  StoreSettingsDeps deps;
  AppRouter* router = nullptr;
  // The platform image picker: one picture file, or none when cancelled.
  std::function<void(std::function<void(std::optional<QString>)>)> pickImage;
  // The login and security page; empty: its button is disabled.
  std::function<void()> openLoginSecurity;
};

class AccountStoreScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AccountStoreScreen(AccountStoreEnv env, QWidget* parent = nullptr);
  ~AccountStoreScreen() override;

  StoreSettingsController& controller() { return *controller_; }
  AppTextField* field(StoreField f) const;
  AccountProfileSection* accountSection() const { return account_; }
  AppButton* saveButton() const { return save_; }
  QComboBox* vatRates() const { return vat_; }
  bool storePartShown() const;
  bool accountPartShown() const;
  // The text of the notice banner on top (empty without one).
  QString noticeText() const;

  void load();
  // The form's fields from the controller's state.
  void fillFields();
  void saveAndLeave();
  void pickLogo();
  void pickPhoto();
  // Leaves now, or asks first when something is unsaved.
  void tryLeave();

 private:
  void buildContent();
  void refresh();
  void leave();
  void showSaveError(const Error& error);
  QWidget* storeForm(QWidget* parent);
  QWidget* textField(StoreField f, const QString& labelKey, const QString& hint, bool full, int lines = 1);
  void relayoutForms();

  AccountStoreEnv env_;
  std::unique_ptr<StoreSettingsController> controller_;
  QTemporaryDir photos_;
  bool storeTab_ = true;
  bool leaveAllowed_ = false;
  bool filling_ = false;

  QStackedLayout* stack_ = nullptr;
  QWidget* wait_ = nullptr;
  QWidget* errorHolder_ = nullptr;
  QWidget* content_ = nullptr;
  QVBoxLayout* contentCol_ = nullptr;
  QWidget* notice_ = nullptr;
  QString noticeText_;
  QWidget* tabs_ = nullptr;
  AppButton* storeTabButton_ = nullptr;
  AppButton* accountTabButton_ = nullptr;
  AccountProfileSection* account_ = nullptr;
  QWidget* form_ = nullptr;
  QHash<int, AppTextField*> fields_;
  struct Placed {
    QWidget* widget;
    bool full;
  };
  QList<std::pair<QGridLayout*, QList<Placed>>> grids_;
  bool twoPerLine_ = true;
  QWidget* logoSquare_ = nullptr;
  AppButton* removeLogo_ = nullptr;
  QList<ChipButton*> currencyChips_;
  ToggleSwitch* badges_ = nullptr;
  QComboBox* vat_ = nullptr;
  ToggleSwitch* stamp_ = nullptr;
  QWidget* stampFields_ = nullptr;
  ToggleSwitch* saleDate_ = nullptr;
  QWidget* saveBar_ = nullptr;
  AppButton* save_ = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

}  // namespace pos
