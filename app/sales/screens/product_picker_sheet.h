#pragma once
// The product picker in a sheet 90 % of the window's height, for narrow
// windows: a title row "wholesaleAddProducts" with "done", then the picker
// panel. A pick adds at once and the sheet stays open; its scan button
// closes the sheet, then runs the host's scan action.

#include <QDialog>
#include <functional>

#include "catalog/screens/product_picker_panel.h"

namespace pos {

class ProductPickerSheet : public QDialog {
  Q_OBJECT
 public:
  ProductPickerSheet(CatalogScreenEnv env, ProductPickerOptions options, bool focusSearchOnOpen,
                     QWidget* parent = nullptr);
  ProductPickerPanel* panel() const { return panel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  ProductPickerPanel* panel_;
  bool focusOnOpen_;
};

}  // namespace pos
