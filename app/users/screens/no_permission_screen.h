#pragma once
// "/no-permission": the section is not allowed for the signed-in user; one
// way back (the previous page, else the sale screen). Normal theme.

#include <QWidget>

namespace pos {

class AppRouter;

class NoPermissionScreen : public QWidget {
  Q_OBJECT
 public:
  explicit NoPermissionScreen(AppRouter* router, QWidget* parent = nullptr);
  void back();

 private:
  AppRouter* router_;
};

}  // namespace pos
