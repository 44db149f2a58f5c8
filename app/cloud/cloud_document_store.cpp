#include "cloud/cloud_document_store.h"

namespace pos {

CloudWriteBatch& CloudWriteBatch::set(const DocumentRef& ref, const RowMap& data, SetMode mode) {
  writes_.append({mode == SetMode::merge ? CloudWrite::Kind::merge : CloudWrite::Kind::set, ref, data});
  return *this;
}

CloudWriteBatch& CloudWriteBatch::update(const DocumentRef& ref, const RowMap& data) {
  writes_.append({CloudWrite::Kind::update, ref, data});
  return *this;
}

CloudWriteBatch& CloudWriteBatch::remove(const DocumentRef& ref) {
  writes_.append({CloudWrite::Kind::remove, ref, {}});
  return *this;
}

}  // namespace pos
