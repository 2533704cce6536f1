// The application room's public face: state, settings, jobs and the
// window-free parts of the frame update.
#pragma once

#include "app/jobs.hpp"
#include "app/operations.hpp"
#include "app/settings.hpp"
#include "app/state.hpp"
