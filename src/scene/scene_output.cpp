#include "scene/scene_output.h"
