#pragma once
// Start-up and the main window.
