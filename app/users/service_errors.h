#pragma once
// Error values of this subsystem that screens turn into messages: a refusal
// of a service, a refused cloud transfer; the biometric errors name why
// fingerprint sign-in did not happen (data/biometric_error.h).

#include <QString>

#include "data/app_exception.h"
#include "data/biometric_error.h"
#include "data/result.h"

namespace pos {

// A refusal of a service; its name is the text key of its sentence (logs
// read "TextKeyException(ownerPermitLocked)").
enum class ServiceError { cloudOnly, ownerPermitNeedsComputer, ownerPermitLocked };
const ErrorKindTable& errorKindTable(ServiceError);

inline Error serviceError(ServiceError kind) { return Error::of(kind); }
inline bool isServiceError(const Error& e, ServiceError kind) { return e.is(kind); }

inline Error biometricUnavailable() { return biometricError(BiometricError::unavailable); }
inline Error biometricCancelled() { return biometricError(BiometricError::cancelled); }

// A cloud-only operation asked outside its mode, or refused by what waits;
// sentences "cloudTransfer_" + the name.
enum class CloudTransferError { ownerOnly, cloudOnly, cloudAccountNotEmpty, pendingCloudActions };
const ErrorKindTable& errorKindTable(CloudTransferError);

inline Error cloudTransferError(CloudTransferError kind) { return Error::of(kind); }

}  // namespace pos
