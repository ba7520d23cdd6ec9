// "View Chart": the chart of a ticker typed at the prompt, on the screen.
#pragma once

void run_view_chart();
