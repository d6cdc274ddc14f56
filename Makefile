# Shortcuts for the scripts; the scripts are the source of truth.
.PHONY: all test demo deps format clean
all:
	cmake --preset release >/dev/null && cmake --build --preset release
test:
	bash scripts/test.sh
demo:
	bash scripts/demo.sh
deps:
	bash scripts/deps.sh
format:
	git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format-14 -i
clean:
	rm -rf build
