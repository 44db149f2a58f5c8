#pragma once
// What the customer screens are given: the two app-wide holders, the
// permission check (it shows "noPermission" itself when refusing) and the
// navigation to a customer's account page and back.

#include <functional>

#include "data/entities/customer.h"
#include "data/entities/local_permission.h"

namespace pos {

class CustomersNotifier;
class CustomerAccountNotifier;

struct CustomerScreenEnv {
  CustomersNotifier* customers = nullptr;
  CustomerAccountNotifier* account = nullptr;
  std::function<bool(LocalPermission)> requirePermission;
  std::function<void(const Customer&)> openAccountPage;
  std::function<void()> closeAccountPage;

  bool allowed(LocalPermission p) const { return !requirePermission || requirePermission(p); }
};

}  // namespace pos
