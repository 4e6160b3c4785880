// The bar of the four steps of a project, from loading to export.
import { CheckIcon } from './icons';

export const WORKFLOW_STEPS = [
  { key: 'load', label: 'Load Video' },
  { key: 'transcribe', label: 'Transcribe' },
  { key: 'style', label: 'Style' },
  { key: 'export', label: 'Export' },
] as const;

export interface StepFacts {
  hasVideo: boolean;
  hasWords: boolean;
  hasStyled: boolean;
  isExporting: boolean;
  exportDone: boolean;
}

/** 0 to 4: the index of the active step; 4 when every step is completed. */
export function getCurrentStep({ hasVideo, hasWords, hasStyled, isExporting, exportDone }: StepFacts): number {
  if (exportDone) return 4;
  if (isExporting || (hasStyled && hasWords)) return 3;
  if (hasWords) return 2;
  if (hasVideo) return 1;
  return 0;
}

export function WorkflowSteps(props: StepFacts) {
  const current = getCurrentStep(props);
  return (
    <nav className="workflow-steps" aria-label="Workflow">
      {WORKFLOW_STEPS.map((step, index) => {
        const completed = index < current;
        const active = index === current;
        const state = completed ? ' workflow-steps__item--completed' : active ? ' workflow-steps__item--active' : '';
        return (
          <div key={step.key} className="workflow-steps__item-wrapper">
            <div className={`workflow-steps__item${state}`} aria-current={active ? 'step' : undefined}>
              <span className="workflow-steps__circle">
                {completed ? <CheckIcon size={14} strokeWidth={3} /> : <span className="workflow-steps__number">{index + 1}</span>}
              </span>
              <span className="workflow-steps__label">{step.label}</span>
            </div>
            {index < WORKFLOW_STEPS.length - 1 && (
              <div className={`workflow-steps__connector${completed ? ' workflow-steps__connector--completed' : ''}`} />
            )}
          </div>
        );
      })}
    </nav>
  );
}
