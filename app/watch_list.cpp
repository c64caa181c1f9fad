#include "watch_list.h"
