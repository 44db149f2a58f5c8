#pragma once
// "/account/about": the product, the installed version and what the program
// is for, with the toolkit's licences.

#include <QWidget>

class QLabel;

namespace pos {

class AboutScreen : public QWidget {
  Q_OBJECT
 public:
  explicit AboutScreen(QWidget* parent = nullptr);
  // Empty until the first frame has read it.
  QString versionText() const { return version_; }
  QLabel* versionLabel() const { return versionLabel_; }

 private:
  QString version_;
  QLabel* versionLabel_;
};

}  // namespace pos
