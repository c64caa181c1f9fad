#pragma once
// The application's theme and its embedded text face.
