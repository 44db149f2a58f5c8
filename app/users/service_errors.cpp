/*
 * Maps the names of two error enums to the text keys of their messages. The errorKindTable()
 * overloads pick the table by the enum's type alone; the value passed is not used.
 */
#include "users/service_errors.h"

namespace pos {

namespace {
// The first string must match the enumerator's name, the second is the text key.
constexpr ErrorKindText kServiceErrorTexts[] = {
    {"cloudOnly", "cloudOnly"},
    {"ownerPermitNeedsComputer", "ownerPermitNeedsComputer"},
    {"ownerPermitLocked", "ownerPermitLocked"},
};
constexpr ErrorKindTable kServiceErrors{"TextKeyException", kServiceErrorTexts};

constexpr ErrorKindText kCloudTransferErrorTexts[] = {
    {"ownerOnly", "cloudTransfer_ownerOnly"},
    {"cloudOnly", "cloudTransfer_cloudOnly"},
    {"cloudAccountNotEmpty", "cloudTransfer_cloudAccountNotEmpty"},
    {"pendingCloudActions", "cloudTransfer_pendingCloudActions"},
};
constexpr ErrorKindTable kCloudTransferErrors{"CloudTransferException", kCloudTransferErrorTexts};
}  // namespace

const ErrorKindTable& errorKindTable(ServiceError) { return kServiceErrors; }
const ErrorKindTable& errorKindTable(CloudTransferError) { return kCloudTransferErrors; }

}  // namespace pos
