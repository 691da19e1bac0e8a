# The builds run make inside make: its "Entering directory" lines tell nothing here.
MAKEFLAGS += --no-print-directory
.PHONY: run test build clean
run:
	bash scripts/run.sh
test:
	bash scripts/test.sh
build:
	bash scripts/build.sh
clean:
	rm -rf build
