#pragma once

// The classifier's learning records live with the other shared records.
#include "Models/Exemplar.h"
