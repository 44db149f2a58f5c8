// Screens may use widgets.
#include <QLabel>
