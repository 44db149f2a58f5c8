#pragma once
// The update pieces of the interface: UpdateCard (a new version with its
// notes and the controls to install it; nothing when no update is known),
// UpdateActions (the progress, a status line, "Update now" and "When I close
// the app") and openUpdatePage. They watch the checker and the installer of
// UpdateViews and rebuild when those change.

#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace pos {

class AppButton;
class UpdateChecker;
class UpdateInstaller;

struct UpdateViews {
  UpdateChecker* checker = nullptr;
  UpdateInstaller* installer = nullptr;
  std::function<bool()> outsideTests;  // empty: isOutsideTests
  // Opens the address in the browser; false when it could not.
  std::function<bool(const QUrl&)> openUrl;
  // Asks before "Update now"; answer(true) goes on. Empty: the confirm dialog.
  std::function<void(std::function<void(bool)> answer)> confirmUpdateNow;
};

// Trims the address, puts "https://" in front when it has no http(s)
// scheme, and opens it; false when the browser did not start.
bool openUpdatePage(const QString& url, const std::function<bool(const QUrl&)>& openUrl = {});

class UpdateActions : public QWidget {
  Q_OBJECT
 public:
  UpdateActions(UpdateViews views, bool allowInstallOnClose, QWidget* parent = nullptr);
  QString statusLine() const;
  AppButton* nowButton() const { return now_; }
  AppButton* onCloseButton() const { return onClose_; }  // null when not offered
  QProgressBar* progressBar() const { return bar_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void fitButtons(int width);
  UpdateViews views_;
  bool allowOnClose_;
  QProgressBar* bar_;
  QLabel* status_;
  AppButton* now_ = nullptr;
  AppButton* onClose_ = nullptr;
  QWidget* buttons_;
};

class UpdateCard : public QWidget {
  Q_OBJECT
 public:
  UpdateCard(UpdateViews views, int bottomMargin, QWidget* parent = nullptr);
  UpdateActions* actions() const { return actions_; }
  QString notesText() const;
  bool isRequiredLook() const { return required_; }

 private:
  void rebuild();
  UpdateViews views_;
  int bottomMargin_;
  QWidget* box_ = nullptr;
  UpdateActions* actions_ = nullptr;
  QLabel* notes_ = nullptr;
  bool required_ = false;
};

}  // namespace pos
