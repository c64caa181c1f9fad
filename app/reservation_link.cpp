#include "reservation_link.h"
