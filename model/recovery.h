#pragma once
// Crash recovery: reading a record (recoveryreader), claiming a stopped host's record
// (recoveryclaim) and keeping the record of a drawing with unsaved changes (recoveryrecorder).
#include "recoveryclaim.h"
#include "recoveryreader.h"
#include "recoveryrecorder.h"
