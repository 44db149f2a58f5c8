#pragma once
// The app-wide holder of the SessionState. The session controller is its only
// writer; the router, the listeners of the root application and the screens
// watch changed(). UI thread only.

#include <QObject>

#include "data/entities/session_state.h"

namespace pos {

class SessionHolder : public QObject {
  Q_OBJECT
 public:
  explicit SessionHolder(QObject* parent = nullptr) : QObject(parent), state_(SessionState::initial()) {}
  const SessionState& state() const { return state_; }
  // Replaces the value; emits changed() only when it differs.
  void setState(SessionState state) {
    if (state == state_) return;
    state_ = std::move(state);
    emit changed(state_);
  }

 signals:
  void changed(const pos::SessionState& state);

 private:
  SessionState state_;
};

}  // namespace pos
