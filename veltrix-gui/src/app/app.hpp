// The application room's public face: state, settings, jobs and the
// window-free parts of the frame update.
#pragma once

#include "jobs.hpp"
#include "operations.hpp"
#include "problem_text.hpp"
#include "settings.hpp"
#include "state.hpp"
