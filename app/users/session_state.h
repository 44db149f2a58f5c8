#pragma once
// The session value lives with the entities, below the shell and the users.
#include "data/entities/session_state.h"
