// The archive windows: the lock card and badges, the time texts, the dialog
// frame and the notice, the open, extract, progress and delete dialogs, the
// entry actions and the information window.
#pragma once

#include "archive_ui/dialog_frame.hpp"
#include "archive_ui/dialogs.hpp"
#include "archive_ui/entry_actions.hpp"
#include "archive_ui/lock_card.hpp"
#include "archive_ui/time_text.hpp"
