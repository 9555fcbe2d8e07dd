#include "bounds/node_table.h"
