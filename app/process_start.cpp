#include "process_start.h"
