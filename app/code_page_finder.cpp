#include "code_page_finder.h"
