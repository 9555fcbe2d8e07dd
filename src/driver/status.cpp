#include "driver/status.h"
