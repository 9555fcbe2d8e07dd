#include "shapes/chopper.h"
