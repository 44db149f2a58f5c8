/*
 * Sends method calls to the printer plug-in through the channel registry and hands each answer on
 * from the event loop.
 */
#include "printing/printer_plugin_client.h"

#include <QCoreApplication>
#include <QTimer>

#include "printing/printer_device.h"

namespace pos {

const QString PrinterPluginClient::kMethodChannel = QStringLiteral("com.quenlor.pelvar/methods");
const QString PrinterPluginClient::kConnectionChannel = QStringLiteral("com.quenlor.pelvar/connection_state");
const QString PrinterPluginClient::kBtScanChannel = QStringLiteral("com.quenlor.pelvar/bt_scan");
const QString PrinterPluginClient::kBleScanChannel = QStringLiteral("com.quenlor.pelvar/ble_scan");

void PrinterPluginClient::call(const QString& method, const QVariantMap& args,
                               std::function<void(Result<QVariant>)> done) {
  registry_.invokeAsync(kMethodChannel, method, args, [done = std::move(done)](Result<QVariant> result) mutable {
    // Read into a plug-in code here, so callers can test for a kind such as noAdapter instead of
    // comparing texts.
    if (result.isFailure()) result = Result<QVariant>::failure(printerPluginError(result.error()));
    // The lambdas are mutable so that the callback and the result can be moved along.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
  });
}

}  // namespace pos
