#include "store_directory.h"
