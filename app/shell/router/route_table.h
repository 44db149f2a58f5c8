#pragma once
// The application's locations: every path pattern, the screen it shows and
// what its page needs (an integer path parameter, a required extra object).
// Locations are paths such as "/products/product-edit/12?barcode=1";
// patterns keep the placeholders ("/products/product-edit/:id").

#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVector>
#include <optional>

#include "data/entities/local_permission.h"

namespace pos {

struct RouteDef {
  QString pattern;        // full path pattern
  QString screenName;     // the screen class shown there
  QString parentPattern;  // the enclosing route, empty for top level
  bool inShell = false;   // shown inside the home shell (inner navigator "nav")
  bool noTransition = false;
  bool signInTheme = false;
  QString intParam;       // "id" or "countId": must parse as an integer
  QString intParamError;  // page error when it does not
  QString extraType;      // required extra: the QMetaType name of its object
  QString extraError;     // page error when it is missing or of another type
  QString redirectTo;     // a route that only redirects ("/expenses")
};

// Top-level routes, then the section routes of the home shell, in table order.
const QVector<RouteDef>& routeTable();
const RouteDef* findRoute(const QString& pattern);

struct RouteMatch {
  const RouteDef* route = nullptr;
  QString location;  // as asked, normalised
  QString path;      // without the query
  QString pattern;
  QMap<QString, QString> params;
  QUrlQuery query;
  // The matched routes from the outermost: patterns and their concrete paths.
  QStringList stackPatterns;
  QStringList stackPaths;
};

// The route whose pattern matches the path of location; none when no route does.
std::optional<RouteMatch> matchLocation(const QString& location);
// The path of a location: query and fragment dropped, trailing "/" removed.
QString locationPath(const QString& location);

// The section permission of a location pattern, from its path segments.
std::optional<LocalPermission> permissionForLocation(const QString& pattern);

}  // namespace pos
